#ifndef QUORVEL_CLIENT_HTTP_DUMP_H_
#define QUORVEL_CLIENT_HTTP_DUMP_H_

#include <string>

#include "client/http_transport.h"

namespace quorvel {

/// A request as HTTP/1.1 text for the debug output, with its credentials
/// masked.
std::string Dump(const HttpRequest& request);
/// An answer as HTTP/1.1 text; a body kept in a file is named, not shown.
std::string Dump(const HttpResponse& response);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_HTTP_DUMP_H_
