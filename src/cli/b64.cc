/*
 * Passes both directions to the client's base64 functions and returns their results unchanged.
 */
#include "cli/b64.h"

#include "client/base64.h"

namespace quorvel::cli {

std::string b64e(std::string_view bytes) { return Base64Encode(bytes); }

Result<std::string> b64d(std::string_view text) { return Base64Decode(text); }

}  // namespace quorvel::cli
