#ifndef QUORVEL_SANDBOX_API_EXCHANGE_H_
#define QUORVEL_SANDBOX_API_EXCHANGE_H_

#include <map>
#include <string>
#include <string_view>

namespace quorvel::sandbox {

/// One HTTP request as the sandbox's handlers see it, free of the server
/// library so that the handlers can be tested without sockets.
struct ApiRequest {
  std::string method;
  std::string target;  // path and query exactly as sent, still percent-encoded
  std::string authorization;
  std::string body;
  bool multipart = false;
  std::map<std::string, std::string> parts;  // multipart form parts by name
};

struct ApiResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

/// The service's failure answer: an ErrorResult body with `code`, `description`
/// and, when not empty, `details`.
ApiResponse ErrorAnswer(int status, int code, std::string_view description,
                        std::string_view details = {});

/// A success answer carrying compact JSON.
ApiResponse JsonAnswer(std::string json);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_API_EXCHANGE_H_
