/*
 * Tests the nameless temporary file through the kernel's view of it: the descriptor links in
 * /proc/self/fd, `stat`, and lowered resource limits that provoke real errors. The fixture points
 * TMPDIR at its own directory, so a stray name or descriptor there can only come from the test
 * itself. One test follows a file from creation through a move to closing; the others make
 * creation or writing fail and compare the whole message. Limits and signal actions belong to the
 * whole process, so they are put back before the first assertion that could leave the test.
 */
#include "client/temp_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class TempFileTest : public ::testing::Test {
 protected:
  // The descriptors of this process open on files in the test directory.
  std::vector<fs::path> OpenInDir() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(entry.path(), error);
      // The trailing slash keeps a sibling such as "/tmp/ab" from matching "/tmp/a". A file
      // without a name still matches, since Linux shows its former or made-up path with "
      // (deleted)" after it.
      if (!error && target.string().starts_with(dir_.string() + "/")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // Must stay above `tmpdir_`, whose initializer reads this path: members are built in declaration
  // order.
  test::TempDir dir_;
  const test::ScopedEnv tmpdir_{{"TMPDIR", dir_.path().c_str()}};
};

TEST_F(TempFileTest, PrivateFileWithoutANameGoneWithItsHolder) {
  {
    auto file = TempFile::Create("HttpClientFile");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // Open, yet nothing in the directory that a killed process could leave.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    const std::vector<fs::path> open = OpenInDir();
    ASSERT_EQ(open.size(), 1u);
    struct stat info {};
    // Going through the /proc link reaches the open file itself, which has no path to `stat`.
    ASSERT_EQ(stat(open[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u);

    ASSERT_TRUE(file->Write(std::string(100'000, 'x') + "end").has_value());
    ASSERT_TRUE(file->Rewind().has_value());
    auto bytes = file->ReadToEnd();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 100'003u);
    EXPECT_EQ(bytes->substr(100'000), "end");

    // The descriptor must change hands, neither duplicated nor closed: the source reports closed
    // and one link remains.
    TempFile moved = std::move(*file);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(OpenInDir().size(), 1u);
  }
  EXPECT_TRUE(OpenInDir().empty());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(TempFileTest, CreateFailureNamesTheDirectoryAndTheReason) {
  std::ofstream(dir_ / "plain") << "x";
  const struct {
    fs::path tmpdir;
    std::string reason;
  } cases[] = {
      {dir_ / "missing", "no such file or directory"},
      {dir_ / "plain", "not a directory"},
  };
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    auto file = TempFile::Create("HttpClientFile");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message,
              "create temporary file in " + c.tmpdir.string() + ": " + c.reason);
    EXPECT_TRUE(file.error().local);
  }
}

TEST_F(TempFileTest, CreateFailsWhenOutOfDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // `dup` returns the lowest free number, and the limit is one above the highest number allowed.
  // With 0 to 4 open it gives 5, and a limit of 5 leaves nothing to open.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto file = TempFile::Create("HttpClientFile");
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "create temporary file in " + dir_.string() + ": too many open files");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(TempFileTest, WriteFailureNamesTheDirectoryAndTheReason) {
  auto file = TempFile::Create("HttpClientFile");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  // A file size limit stands in for a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 4096;
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ would end the process by default; when it is ignored, the write past the limit fails
  // with EFBIG instead.
  sigaction(SIGXFSZ, &ignore, &old);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  Status written = file->Write(std::string(10'000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message,
            "write temporary file in " + dir_.string() + ": file too large");
  EXPECT_TRUE(written.error().local);
}

}  // namespace
}  // namespace quorvel
