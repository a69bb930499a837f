#ifndef QUORVEL_CLI_B64_H_
#define QUORVEL_CLI_B64_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// File contents as standard base64, for the service.
std::string b64e(std::string_view bytes);

/// The bytes of a standard base64 text from the service, or the decoder's error.
Result<std::string> b64d(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_B64_H_
