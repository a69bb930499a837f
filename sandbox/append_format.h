#ifndef QUORVEL_SANDBOX_APPEND_FORMAT_H_
#define QUORVEL_SANDBOX_APPEND_FORMAT_H_

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>

namespace quorvel::sandbox {

/// Appends formatted text to `out`; the format is checked at compile time.
template <typename... Args>
void Append(std::string* out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(*out), format, std::forward<Args>(args)...);
}

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_APPEND_FORMAT_H_
