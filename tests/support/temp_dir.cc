/*
 * Gives a test its own directory and helpers to fill, read and list it. The constructor creates
 * the directory and stores its path; the member helpers resolve names against that path, and Read
 * and Write pass the work to the free functions. Setup and write failures are reported as test
 * failures rather than thrown.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorvel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "quorvel_test.XXXXXX").string();
  if (error) {
    pattern = "/tmp/quorvel_test.XXXXXX";
  }
  // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards. On
  // failure `path_` stays empty and the destructor removes nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) {
    return;
  }
  // A test may leave folders it made unwritable; open them up before removing.
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(path_, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    std::error_code ignored;
    // Permissions are added before the iterator advances into the folder. Symlinks are skipped
    // because changing one would alter its target, possibly outside this directory.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, error);
}

std::string TempDir::Make(const fs::path& name) const {
  const fs::path folder = path_ / name;
  std::error_code error;
  fs::create_directories(folder, error);
  EXPECT_FALSE(error) << folder << ": " << error.message();
  return folder.string();
}

std::string TempDir::Write(const fs::path& name, std::string_view content) const {
  const fs::path file = path_ / name;
  if (file.has_parent_path()) {
    std::error_code error;
    // An error here is not reported directly; it shows up when WriteFile cannot open the file.
    fs::create_directories(file.parent_path(), error);
  }
  WriteFile(file, content);
  return file.string();
}

std::string TempDir::Read(const fs::path& name) const { return ReadFile(path_ / name); }

std::vector<std::string> TempDir::Names(const fs::path& name) const {
  std::vector<std::string> names;
  std::error_code error;
  for (auto entry = fs::directory_iterator(path_ / name, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  // Directory iteration has no defined order, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(file.good()) << "cannot write " << path;
}

}  // namespace quorvel::test
