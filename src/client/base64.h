#ifndef QUORVEL_CLIENT_BASE64_H_
#define QUORVEL_CLIENT_BASE64_H_

#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel {

/// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string Base64Encode(std::string_view bytes);

/// Strict standard base64. CR and LF are skipped anywhere; any other byte
/// outside the alphabet, wrong padding, data after the padding or non-zero
/// bits left over in the last group fail with "illegal base64 data at input
/// byte N", N being the offset of the offending byte.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_BASE64_H_
