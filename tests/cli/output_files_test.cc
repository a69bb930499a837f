// Runs of the built program against what a real machine throws at its
// outputs: FIFOs and devices as output files, the input named as output, an
// unwritable output directory found before anything is sent, a standard
// output that is full or closed, a memory limit and an input without end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr char kInvoice[] = "<?xml version=\"1.0\"?>\n<Faktura><P_2>FV/1/2026</P_2></Faktura>\n";
const std::string kPdf = std::string("%PDF-1.4\n\0\xff\r\n%%EOF\n", 18);

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("work/invoice.xml", kInvoice);
    dir_.Write("work/invoices.zip", "PK\x03\x04 a package");
    service_.On("POST", "/api/invoice/visualize", FakeService::Document("application/pdf", kPdf));
  }

  std::map<std::string, std::string> env() const {
    return {{"QUORVEL_SERVICE_URL", service_.BaseURL()}, {"TZ", "UTC"}};
  }

  RunResult run(std::vector<std::string> args) {
    return RunCli(std::move(args), env(), work_.string());
  }

  static std::vector<std::string> visualizeArgs(const std::string& out) {
    return {"--invoice-visualize", "--key-id", "kid", "--key",      "sekret", "--in-file",
            "invoice.xml",         "--format", "pdf", "--out-file", out};
  }

  // Runs the program in the work directory with the standard output and the
  // address space given.
  RunResult runWith(const std::vector<std::string>& args, CliSetup::Stdout stdoutTo,
                    rlim_t addressSpace = RLIM_INFINITY) {
    CliSetup setup;
    setup.env = env();
    setup.cwd = work_.string();
    setup.stdoutTo = stdoutTo;
    setup.addressSpace = addressSpace;
    return StartCli(args, setup).Wait();
  }

  size_t entries() const { return dir_.Names("work").size(); }

  FakeService service_;
  TempDir dir_;
  const fs::path work_ = dir_.Make("work");
};

// What every command will write is checked before the first request: a
// missing directory, or the input named as output through a link.
TEST_F(OutputFilesTest, OutputsAreCheckedBeforeAnythingIsSent) {
  fs::create_symlink("invoice.xml", work_ / "link.xml");
  fs::create_hard_link(work_ / "invoices.zip", work_ / "hard.zip");
  const std::string visualized = "Output format:   PDF\nOutput language: PL\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--upload-invoice", "--in-file", "invoice.xml", "--out-file", "nowhere/upo.xml"},
       "",
       "open nowhere/upo.xml: no such file or directory"},
      {{"--upload-invoice", "--in-file", "invoice.xml", "--out-file", "link.xml"},
       "",
       "output file is the input file: link.xml"},
      {{"--upload-invoice", "--in-file", "invoice.xml", "--out-file", "./invoice.xml"},
       "",
       "output file is the input file: ./invoice.xml"},
      {{"--upload-batch", "--in-file", "invoices.zip", "--out-file", "nowhere/upo.xml"},
       "",
       "open nowhere/upo.xml: no such file or directory"},
      {{"--upload-batch", "--in-file", "invoices.zip", "--out-file", "hard.zip"},
       "",
       "output file is the input file: hard.zip"},
      {{"--invoice-visualize", "--in-file", "invoice.xml", "--format", "pdf", "--out-file",
        "nowhere/out.pdf"},
       visualized,
       "open nowhere/out.pdf: no such file or directory"},
      {{"--upo-visualize", "--in-file", "invoice.xml", "--format", "pdf", "--out-file", "link.xml"},
       visualized,
       "output file is the input file: link.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--key-id", "kid", "--key", "sekret"});
    const RunResult result = run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "ERR: " + c.err + "\n");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(service_.RequestCount(), 0u);
    EXPECT_EQ(ReadFile(work_ / "invoice.xml"), kInvoice);
    EXPECT_EQ(ReadFile(work_ / "invoices.zip"), "PK\x03\x04 a package");
  }
}

// A FIFO, also behind a link, gets the document and stays a FIFO.
TEST_F(OutputFilesTest, FifoIsWrittenInPlace) {
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", work_ / "to-pipe");
  for (const std::string name : {"pipe", "to-pipe"}) {
    SCOPED_TRACE(name);
    // The reader is there first; with no writer it reads end of file at once.
    const int reader = open((work_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const RunResult result = run(visualizeArgs(name));
    std::string received(4096, '\0');
    const ssize_t got = read(reader, received.data(), received.size());
    close(reader);
    received.resize(got > 0 ? static_cast<size_t>(got) : 0);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Output format:   PDF\nOutput language: PL\n"
              "Invoice visualization saved to: " +
                  name + "\nDone\n");
    EXPECT_EQ(received, kPdf);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(work_ / "pipe")));
  }
}

// An output that replaces a file keeps that file's permission bits, so that
// a document kept private stays private; a new one gets 0644 less the umask.
TEST_F(OutputFilesTest, ReplacedOutputKeepsItsPermissionBits) {
  for (const fs::perms kept :
       {fs::perms::owner_read | fs::perms::owner_write,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
        fs::perms::owner_all | fs::perms::others_read}) {
    SCOPED_TRACE(static_cast<int>(kept));
    std::ofstream(work_ / "kept.pdf") << "an earlier document";
    fs::permissions(work_ / "kept.pdf", kept);
    const RunResult result = run(visualizeArgs("kept.pdf"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(work_ / "kept.pdf"), kPdf);
    EXPECT_EQ(fs::status(work_ / "kept.pdf").permissions(), kept);
  }
  const RunResult result = run(visualizeArgs("new.pdf"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(static_cast<mode_t>(fs::status(work_ / "new.pdf").permissions()),
            0644 & ~::umask(::umask(0)));
}

// An --out-file link that another user put in a sticky, world-writable
// directory is not followed, as the kernel would not follow it: the command
// fails before anything is sent and the file it points to stays as it was.
TEST_F(OutputFilesTest, AnotherUsersLinkInASharedDirectoryIsRefused) {
  const fs::path shared = dir_.Make("shared");
  std::ofstream(work_ / "kept.pdf") << "mine";
  fs::create_symlink(work_ / "kept.pdf", shared / "out.pdf");
  if (::lchown((shared / "out.pdf").c_str(), 65534, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a link another owner here (not root?)";
  }
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string link = (shared / "out.pdf").string();
  const RunResult result = run(visualizeArgs(link));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: open " + link + ": permission denied\n");
  EXPECT_EQ(result.out, "Output format:   PDF\nOutput language: PL\n");
  EXPECT_EQ(service_.RequestCount(), 0u);
  EXPECT_EQ(ReadFile(work_ / "kept.pdf"), "mine");
  EXPECT_TRUE(fs::is_symlink(shared / "out.pdf"));
}

// A device node of our own (root only): the full device fails the command
// and stays a device.
TEST_F(OutputFilesTest, FullDeviceFailsTheCommand) {
  if (mknod((work_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here (not root?): " << std::strerror(errno);
  }
  const RunResult result = run(visualizeArgs("full"));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: write full: no space left on device\n");
  EXPECT_EQ(result.out, "Output format:   PDF\nOutput language: PL\n");
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(work_ / "full")));
}

// Standard output that takes nothing fails the run at its end, after the work
// is done, and no file the program opens lands on a closed descriptor 1.
TEST_F(OutputFilesTest, StandardOutputThatCannotBeWritten) {
  struct Case {
    const char* name;
    CliSetup::Stdout kind;
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {"version into a full disk",
       CliSetup::Stdout::kFull,
       {"--version"},
       "no space left on device"},
      {"version with descriptor 1 closed",
       CliSetup::Stdout::kClosed,
       {"--version"},
       "bad file descriptor"},
      {"rendering into a full disk", CliSetup::Stdout::kFull, visualizeArgs("out.pdf"),
       "no space left on device"},
      {"rendering with descriptor 1 closed", CliSetup::Stdout::kClosed, visualizeArgs("out.pdf"),
       "bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "out.pdf");
    const RunResult result = runWith(c.args, c.kind);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "ERR: write standard output: " + c.reason + "\n");
    if (c.args.size() > 1) {
      EXPECT_EQ(ReadFile(work_ / "out.pdf"), kPdf);
    }
  }
}

// Running out of memory is one error line and exit code 2, with nothing
// sent and nothing left behind.
TEST_F(OutputFilesTest, OutOfMemoryIsOneErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  const RunResult result = runWith({"--upload-invoice", "--key-id", "kid", "--key", "sekret",
                                    "--in-file", "/dev/zero", "--out-file", "upo.xml"},
                                   CliSetup::Stdout::kPipe, rlim_t{128} << 20);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: out of memory\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(service_.RequestCount(), 0u);
  EXPECT_EQ(entries(), 2u);
}

// An input without end stops at the documented limit before anything is sent.
TEST_F(OutputFilesTest, EndlessInputStopsAtTheLimit) {
  const RunResult result =
      run({"--upload-invoice", "--key-id", "kid", "--key", "sekret", "--in-file", "/dev/zero"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: read /dev/zero: file too large (more than 100 MiB)\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(service_.RequestCount(), 0u);
}

}  // namespace
}  // namespace quorvel::test
