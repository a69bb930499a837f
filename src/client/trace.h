#ifndef QUORVEL_CLIENT_TRACE_H_
#define QUORVEL_CLIENT_TRACE_H_

#include <functional>
#include <string_view>

#include "client/model_error.h"

namespace quorvel {

/// The verbose trace: lines starting with "* " that tell what the client did
/// (each request, each retry, the details of the last error). Off unless a
/// sink is set. Never given a key, a password or an Authorization header.

/// Where the trace goes: each call gets one line without its line end.
/// An empty function turns the trace off.
void SetTraceSink(std::function<void(std::string_view)> sink);

bool Tracing();

/// Gives "* " and `text`, secrets masked and control characters escaped
/// (`EscapeControl`), to the sink.
void Trace(std::string_view text);

/// The code, description and details of an error that the client records.
void TraceLastError(const Error& error);

/// `url` without a user name or password in its authority.
std::string WithoutCredentials(std::string_view url);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_TRACE_H_
