#ifndef QUORVEL_TESTS_SUPPORT_TEMP_DIR_H_
#define QUORVEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

/// A private directory for one test: made empty under the system's temporary
/// directory when constructed, removed with everything in it when destroyed.
///
///   TempDir dir;
///   const std::string in = dir.Write("in/invoice.xml", "<Faktura/>");
///   RunCli({"--in-file", in, "--out-dir", dir.Make("out")});
///   EXPECT_EQ(dir.Names("out"), (std::vector<std::string>{"invoice.pdf"}));
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  /// `name` (which may hold "/") inside the directory.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  /// Makes the folder `name` and any missing parents; returns its path.
  std::string Make(const std::filesystem::path& name) const;
  /// Writes `content` to the file `name`, making missing parent folders;
  /// returns its path.
  std::string Write(const std::filesystem::path& name, std::string_view content) const;
  /// The content of the file `name`; empty when it cannot be read.
  std::string Read(const std::filesystem::path& name) const;
  /// The names in the folder `name` (the directory itself when empty), sorted.
  std::vector<std::string> Names(const std::filesystem::path& name = {}) const;

 private:
  std::filesystem::path path_;
};

/// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// Replaces the file at `path` with `content`.
void WriteFile(const std::filesystem::path& path, std::string_view content);

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_TEMP_DIR_H_
