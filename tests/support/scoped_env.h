#ifndef QUORVEL_TESTS_SUPPORT_SCOPED_ENV_H_
#define QUORVEL_TESTS_SUPPORT_SCOPED_ENV_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

/// Sets environment variables (a null value removes one) for as long as it
/// lives, then puts back what was there. The C library reads TZ again on both
/// changes.
///
///   const ScopedEnv env({{"TZ", "UTC"}, {"HTTPS_PROXY", nullptr}});
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_SCOPED_ENV_H_
