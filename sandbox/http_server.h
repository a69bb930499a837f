#ifndef QUORVEL_SANDBOX_HTTP_SERVER_H_
#define QUORVEL_SANDBOX_HTTP_SERVER_H_

#include <functional>

#include "client/result.h"
#include "fault_injection.h"
#include "sandbox.h"

namespace quorvel::sandbox {

/// Largest request body taken; a larger one is answered 413.
inline constexpr size_t kMaxRequestBody = 128u << 20;

/// Serves `sandbox` over HTTP on 127.0.0.1 at `port` (0: a free one) until the
/// process ends. `on_listening` gets the port once connections are accepted.
/// Logs one line per request to standard error. `faults`, when given, decides
/// first whether a request is held or refused for its rate.
Status Serve(Sandbox& sandbox, int port, const std::function<void(int)>& on_listening,
             FaultInjector* faults = nullptr);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_HTTP_SERVER_H_
