/*
 * These tests run AtomicFile against real files in a fresh directory under /tmp and judge it by
 * what is left there: contents, permission bits and the list of names. A leftover temporary file
 * shows up as an extra name, so comparing Names() with the expected list also checks the cleanup.
 * The interrupt test needs a child process, because the signal ends the process that receives it.
 */
#include "cli/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // unlink() does not remove directories and rmdir() needs an empty one, so a test that makes a
    // subdirectory has to remove it itself.
    for (const std::string& name : Names()) {
      unlink((dir_ + "/" + name).c_str());
    }
    rmdir(dir_.c_str());
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      closedir(d);
    }
    return names;
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesWithFinalMode) {
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0644));
  // Narrowing the old file to 0600 shows that the new mode comes from the argument and the umask,
  // not from the file being replaced.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second", 0666));
  EXPECT_EQ(Read(path), "second");
  EXPECT_EQ(Mode(path), 0666 & ~ProcessUmask());
  EXPECT_EQ(Names(), std::vector<std::string>{"out.json"});
}

TEST_F(AtomicFileTest, TargetUntouchedUntilCommit) {
  const std::string path = dir_ + "/out.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0644));
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path, 0644));
    // 200 KiB is more than the 64 KiB buffer, so the bytes really reach the temporary file before
    // the target is checked.
    ASSERT_TRUE(file.Write(std::string(200 * 1024, 'x')));  // past the buffer
    EXPECT_EQ(Read(path), "old");
    // The target and the temporary file beside it.
    EXPECT_EQ(Names().size(), 2u);
  }  // abandoned
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
}

TEST_F(AtomicFileTest, LargeStreamArrivesWhole) {
  const std::string path = dir_ + "/big";
  std::string expected;
  AtomicFile file;
  ASSERT_TRUE(file.Open(path, 0644));
  // The rows add up to 43890 bytes, below the 65536 at which Spill() flushes, so they are still in
  // the buffer when the large Write() comes. That call must flush them before writing its own
  // bytes directly, or the order would be wrong.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "row " + std::to_string(i) + "\n";
    expected += line;
    file.buffer() += line;
    ASSERT_TRUE(file.Spill());
  }
  ASSERT_TRUE(file.Write(std::string(100000, 'y')));
  expected += std::string(100000, 'y');
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Read(path), expected);
}

TEST_F(AtomicFileTest, FailuresNameTheTarget) {
  Status missing = WriteFileAtomically(dir_ + "/no/such/out.csv", "x", 0644);
  // What fails is opening the parent directory, yet the message has to name the whole target path.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + dir_ + "/no/such/out.csv: no such file or directory");

  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  Status directory = WriteFileAtomically(dir_ + "/sub", "x", 0644);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "open " + dir_ + "/sub: is a directory");
  rmdir((dir_ + "/sub").c_str());
}

TEST_F(AtomicFileTest, SymlinkedTargetReplacesTheFileItNames) {
  const std::string real = dir_ + "/real.csv";
  const std::string link = dir_ + "/link.csv";
  ASSERT_TRUE(WriteFileAtomically(real, "old", 0644));
  // The link text is relative, so it has to be resolved from the link's directory and not from the
  // working directory.
  ASSERT_EQ(symlink("real.csv", link.c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(link, "new", 0644));
  struct stat st {};
  // lstat() looks at the link itself; stat() would follow it and could not tell whether the link
  // survived.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(real), "new");
}

TEST_F(AtomicFileTest, LongNameStillGetsATemporaryFile) {
  // The name is valid at 250 bytes, but with the 12 added for the temporary name it would be 262,
  // over the limit of 255. Cutting it to 240 gives 252.
  const std::string path = dir_ + "/" + std::string(250, 'n');
  ASSERT_TRUE(WriteFileAtomically(path, "x", 0644));
  EXPECT_EQ(Read(path), "x");
}

TEST_F(AtomicFileTest, InterruptRemovesTemporaryFiles) {
  const std::string path = dir_ + "/out.csv";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallInterruptCleanup();
    AtomicFile file;
    // 100000 bytes exceed the buffer, so the temporary file has content when the signal arrives.
    if (!file.Open(path, 0644) || !file.Write(std::string(100000, 'z'))) {
      // _exit() skips destructors and the test framework's exit work in the child. Codes 3 and 4
      // are normal exits, so either one fails the WIFSIGNALED check and is printed.
      _exit(3);
    }
    raise(SIGTERM);
    _exit(4);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // Death by signal runs no destructor, so an empty directory means that the interrupt cleanup
  // removed the file.
  EXPECT_TRUE(Names().empty());
}

TEST(ErrnoTextTest, ReadsLikeTheSystemsOwnMessages) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(PathFailure("write", "/x", ENOSPC).message, "write /x: no space left on device");
}

}  // namespace
}  // namespace quorvel::cli
