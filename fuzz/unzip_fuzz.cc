// The package extractor on hostile archives: whatever the archive holds,
// nothing may appear outside the output directory. Each input extracts into a
// fresh directory; a sentinel directory beside it must stay empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/package/unzip.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Base() {
  static const fs::path base = [] {
    std::string pattern = (fs::temp_directory_path() / "quorvel-unzip-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    std::atexit([] {
      std::error_code error;
      fs::remove_all(Base(), error);
    });
    return fs::path(pattern);
  }();
  return base;
}

bool IsEmptyDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error)) && fs::is_empty(path, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path out = Base() / "out";
  const fs::path sentinel = Base() / "sentinel";
  std::error_code error;
  fs::remove_all(out, error);
  fs::create_directory(out, error);
  fs::create_directory(sentinel, error);

  (void)quorvel::cli::unzip(std::string_view(reinterpret_cast<const char*>(data), size),
                            out.string());

  size_t beside = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(Base(), error)) {
    (void)entry;
    ++beside;
  }
  if (beside != 2 || !IsEmptyDirectory(sentinel)) {
    std::abort();  // something landed beside the output directory
  }
  for (auto it = fs::recursive_directory_iterator(out, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error)) {
      std::abort();  // no link may be created
    }
  }
  fs::remove_all(out, error);
  return 0;
}
