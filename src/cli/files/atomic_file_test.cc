#include "cli/files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/output/errno_text.h"
#include "cli/output/interrupt_cleanup.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

// Each test runs with anonymous temporary files (GetParam() true) and with
// the named ones of file systems that lack them.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { AtomicFile::UseAnonymousTemporaries(GetParam()); }
  void TearDown() override { AtomicFile::UseAnonymousTemporaries(true); }

  std::vector<std::string> Names() const { return tmp_.Names(); }
  static std::string Read(const std::string& path) { return test::ReadFile(path); }

  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  test::TempDir tmp_;
  const std::string dir_ = tmp_.string();
};

// A new file gets the mode narrowed by the umask; a file that replaces
// another gets that one's permission bits, whatever the mode asked for,
// without its set-id and sticky bits.
TEST_P(AtomicFileTest, CreatesWithTheModeAndReplacesWithTheOldFilesBits) {
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(WriteFileAtomically(path, "first", 0666));
  EXPECT_EQ(Mode(path), 0666 & ~ProcessUmask());
  for (const mode_t before : {0600, 0640, 0755, 0604, 0, 04755, 01666}) {
    SCOPED_TRACE(before);
    ASSERT_EQ(chmod(path.c_str(), before), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "second", 0644));
    EXPECT_EQ(Read(path), "second");
    EXPECT_EQ(Mode(path), before & 0777);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.json"});
  }
  // Through a link the file it names keeps its bits; the link stays.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(symlink("out.json", (dir_ + "/link.json").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(dir_ + "/link.json", "third", 0644));
  EXPECT_EQ(Read(path), "third");
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_P(AtomicFileTest, TargetUntouchedUntilCommit) {
  const std::string path = dir_ + "/out.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old", 0644));
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path, 0644));
    ASSERT_TRUE(file.Write(std::string(200 * 1024, 'x')));  // past the buffer
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Names().size(), GetParam() ? 1u : 2u);  // an anonymous file has no name
  }                                                   // abandoned
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
}

// A large file that replaces another has its data sent on to the disk while
// it is written (past every few MiB): the target still shows the old content
// until the commit, then the whole new one; abandoned, the old one stays.
TEST_P(AtomicFileTest, ALargeReplacementStaysApartUntilCommit) {
  const std::string path = dir_ + "/metadata.csv";
  const std::string old(5 << 20, 'o');
  for (const bool commit : {false, true}) {
    ASSERT_TRUE(WriteFileAtomically(path, old, 0644));
    std::string expected;
    {
      AtomicFile file;
      ASSERT_TRUE(file.Open(path, 0644));
      for (int i = 0; i < 9; ++i) {  // pieces that do not fall on the steps
        const std::string piece((1 << 20) + 7 * i, static_cast<char>('a' + i));
        expected += piece;
        ASSERT_TRUE(file.Write(piece));
        file.buffer() += "row\n";
        expected += "row\n";
        ASSERT_TRUE(file.Spill());
      }
      EXPECT_EQ(Read(path), old);
      if (commit) {
        ASSERT_TRUE(file.Commit());
      }
    }
    EXPECT_EQ(Read(path), commit ? expected : old);
    EXPECT_EQ(Names(), std::vector<std::string>{"metadata.csv"});
  }
}

TEST_P(AtomicFileTest, LargeStreamArrivesWhole) {
  const std::string path = dir_ + "/big";
  std::string expected;
  AtomicFile file;
  ASSERT_TRUE(file.Open(path, 0644));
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

TEST_P(AtomicFileTest, FailuresNameTheTarget) {
  Status missing = WriteFileAtomically(dir_ + "/no/such/out.csv", "x", 0644);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "open " + dir_ + "/no/such/out.csv: no such file or directory");

  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  Status directory = WriteFileAtomically(dir_ + "/sub", "x", 0644);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "open " + dir_ + "/sub: is a directory");
  rmdir((dir_ + "/sub").c_str());
}

TEST_P(AtomicFileTest, SymlinkedTargetReplacesTheFileItNames) {
  const std::string real = dir_ + "/real.csv";
  const std::string link = dir_ + "/link.csv";
  ASSERT_TRUE(WriteFileAtomically(real, "old", 0644));
  ASSERT_EQ(symlink("real.csv", link.c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(link, "new", 0644));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(real), "new");
}

// A link in a sticky, world-writable directory is followed only when it is
// this user's or the directory owner's, as the kernel does with
// fs.protected_symlinks; elsewhere any link is. Needs root to give the links
// and the directory another owner.
TEST_P(AtomicFileTest, LinksInASharedDirectoryAreFollowedOnlyWhereTheKernelWould) {
  constexpr uid_t kOther = 65534;
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  if (lchown(shared.c_str(), kOther, static_cast<gid_t>(-1)) != 0 ||
      lchown(shared.c_str(), geteuid(), static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give files another owner here (not root?)";
  }
  const std::string real = dir_ + "/real.xml";
  const std::string link = shared + "/upo.xml";
  struct Case {
    const char* name;
    mode_t dirMode;
    uid_t dirOwner;
    uid_t linkOwner;
    bool followed;
  } cases[] = {
      {"another user's link in /tmp", 01777, geteuid(), kOther, false},
      {"the directory owner's link", 01777, kOther, kOther, true},
      {"my own link", 01777, kOther, geteuid(), true},
      {"a directory that is not sticky", 0777, geteuid(), kOther, true},
      {"a sticky directory that is not world-writable", 01775, geteuid(), kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomically(real, "old", 0644));
    unlink(link.c_str());
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown(shared.c_str(), c.dirOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
    // Also when the link is reached through a link of one's own.
    for (const std::string& path : {link, dir_ + "/mine.xml"}) {
      unlink((dir_ + "/mine.xml").c_str());
      ASSERT_EQ(symlink(link.c_str(), (dir_ + "/mine.xml").c_str()), 0);
      Status written = WriteFileAtomically(path, "new", 0644);
      struct stat st {};
      ASSERT_EQ(lstat(link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
      if (c.followed) {
        EXPECT_TRUE(written.has_value()) << path << ": " << written.error().message;
        EXPECT_EQ(Read(real), "new") << path;
        ASSERT_TRUE(WriteFileAtomically(real, "old", 0644));
      } else {
        ASSERT_FALSE(written.has_value()) << path;
        EXPECT_EQ(written.error().message, "open " + path + ": permission denied");
        EXPECT_EQ(Read(real), "old") << path;
      }
    }
  }
  chmod(shared.c_str(), 0700);
}

TEST_P(AtomicFileTest, LongNameStillGetsATemporaryFile) {
  const std::string path = dir_ + "/" + std::string(250, 'n');
  ASSERT_TRUE(WriteFileAtomically(path, "x", 0644));
  EXPECT_EQ(Read(path), "x");
}

// The signals that end a run by default leave no temporary file behind: an
// interrupt, a closed pipe, the file size limit; kill -9 too where the
// temporary file is anonymous.
TEST_P(AtomicFileTest, DeadlySignalsLeaveNoTemporaryFile) {
  std::vector<int> signals = {SIGTERM, SIGINT, SIGPIPE, SIGXFSZ};
  if (GetParam()) {
    signals.push_back(SIGKILL);
  }
  for (const int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    const std::string path = dir_ + "/out.csv";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (sig != SIGKILL && signal(sig, SIG_DFL) == SIG_ERR) {
        _exit(5);
      }
      InstallInterruptCleanup();
      AtomicFile file;
      if (!file.Open(path, 0644) || !file.Write(std::string(100000, 'z'))) {
        _exit(3);
      }
      raise(sig);
      _exit(4);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(Names().empty()) << Names().front();
  }
}

// A target that exists and is not a regular file is written, never replaced.
TEST_P(AtomicFileTest, FifoIsWrittenInPlace) {
  const std::string fifo = dir_ + "/pipe";
  const std::string link = dir_ + "/to-pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", link.c_str()), 0);
  for (const std::string& path : {fifo, link}) {
    SCOPED_TRACE(path);
    // A reader that is there before the writer; it sees end of file at once
    // when nobody opens the FIFO for writing.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(WriteFileAtomically(path, "through the pipe", 0644));
    char buffer[64] = {};
    const ssize_t got = read(reader, buffer, sizeof buffer);
    close(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "through the pipe");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A name of an open descriptor writes through that descriptor, at its offset.
TEST_P(AtomicFileTest, DescriptorNamesWriteThroughTheDescriptor) {
  const std::string path = dir_ + "/log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "head,", 5), 5);
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    ASSERT_TRUE(WriteFileAtomically(name, "more,", 0600));
  }
  close(fd);
  EXPECT_EQ(Read(path), "head,more,more,");
  EXPECT_EQ(Mode(path), 0644u & ~ProcessUmask());
  EXPECT_EQ(Names(), std::vector<std::string>{"log"});
}

// Device nodes of our own in the test directory (root only): the null device
// swallows the bytes, the full device fails the write; neither is replaced,
// also when reached through a link.
TEST_P(AtomicFileTest, DevicesAreWrittenInPlace) {
  const std::string null = dir_ + "/null";
  const std::string full = dir_ + "/full";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here (not root?): " << strerror(errno);
  }
  ASSERT_EQ(symlink("full", (dir_ + "/to-full").c_str()), 0);
  EXPECT_TRUE(WriteFileAtomically(null, "gone", 0600));
  for (const std::string& path : {full, dir_ + "/to-full"}) {
    Status written = WriteFileAtomically(path, "no room", 0600);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write " + path + ": no space left on device");
  }
  for (const std::string& path : {null, full}) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~ProcessUmask()) << path;
  }
}

// Extraction names a leaf in a directory: whatever has that name is replaced,
// never followed or opened.
TEST_P(AtomicFileTest, OpenAtReplacesLinksAndFifos) {
  ASSERT_EQ(mkfifo((dir_ + "/entry.xml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("elsewhere", (dir_ + "/other.xml").c_str()), 0);
  const int dir_fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  for (const char* name : {"entry.xml", "other.xml", "new.xml"}) {
    AtomicFile file;
    ASSERT_TRUE(file.OpenAt(dir_fd, name, name, 0640));
    ASSERT_TRUE(file.Write(name));
    ASSERT_TRUE(file.Commit());
    struct stat st {};
    ASSERT_EQ(lstat((dir_ + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(Read(dir_ + "/" + name), name);
  }
  close(dir_fd);
  EXPECT_EQ(Names().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Anonymous" : "Named";
                         });

TEST(ErrnoTextTest, ReadsLikeTheSystemsOwnMessages) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(PathFailure("write", "/x", ENOSPC).message, "write /x: no space left on device");
}

}  // namespace
}  // namespace quorvel::cli
