/*
 * Overrides environment variables and remembers their former values, including absence, so that
 * the destructor can restore them through the same helper.
 */
#include "support/scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace quorvel::test {
namespace {

void Put(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
  for (const auto& [name, value] : values) {
    const char* old = getenv(name);
    // The old value is copied before Put runs, since changing the variable may invalidate the
    // pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Put(name, value);
  }
  tzset();
}

ScopedEnv::~ScopedEnv() {
  // Backwards, so that a name given twice ends as it was before.
  for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
    Put(entry->first.c_str(), entry->second ? entry->second->c_str() : nullptr);
  }
  tzset();
}

}  // namespace quorvel::test
