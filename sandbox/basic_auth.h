#ifndef QUORVEL_SANDBOX_BASIC_AUTH_H_
#define QUORVEL_SANDBOX_BASIC_AUTH_H_

#include <string_view>

namespace quorvel::sandbox {

/// Whether an Authorization header carries HTTP Basic credentials equal to
/// `key_id` and `key`. The comparison takes the same time wherever the texts
/// first differ.
bool CheckBasicAuth(std::string_view header, std::string_view key_id, std::string_view key);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_BASIC_AUTH_H_
