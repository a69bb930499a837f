#ifndef QUORVEL_CLIENT_UTILS_H_
#define QUORVEL_CLIENT_UTILS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// True when a value is absent: an empty optional, a null pointer or handle.
/// Anything else, an empty list or map included, is present.
inline bool IsNil(std::nullptr_t) { return true; }
template <class T>
bool IsNil(const std::optional<T>& value) {
  return !value.has_value();
}
template <class T>
bool IsNil(T* value) {
  return value == nullptr;
}
template <class T>
bool IsNil(const std::shared_ptr<T>& value) {
  return value == nullptr;
}
template <class T, class D>
bool IsNil(const std::unique_ptr<T, D>& value) {
  return value == nullptr;
}
template <class T>
bool IsNil(const T& /*value*/) {
  return false;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_UTILS_H_
