/*
 * Checks reading, error texts, the size limit and the output check against real files in a
 * temporary directory that the fixture holds for each test. Paths are put into the expected
 * messages in full, because the failures must repeat them as given.
 */
#include "cli/files/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

class ReadInputFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    return dir_.Write(name, content);
  }

  test::TempDir dir_;
};

TEST_F(ReadInputFileTest, ReadsEveryByte) {
  // Larger than the 64 KiB starting buffer, with a zero byte first and 0xFF last, so that content
  // treated as a C string would show.
  std::string big(300000, 'x');
  big[0] = '\0';
  big[big.size() - 1] = '\xff';
  for (const std::string& content : {std::string(), std::string("<a/>"), big}) {
    Result<std::string> read = readInputFile(write("f", content));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, content);
  }
}

TEST_F(ReadInputFileTest, NamesThePathInFailures) {
  const std::string missing = (dir_ / "missing.xml").string();
  EXPECT_EQ(readInputFile(missing).error().message,
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(readInputFile(dir_.string()).error().message,
            "read " + dir_.string() + ": is a directory");
  // Root may read a file whatever its mode, so the refusal can only be seen as another user.
  if (::geteuid() != 0) {
    const std::string secret = write("secret", "s");
    ::chmod(secret.c_str(), 0);
    EXPECT_EQ(readInputFile(secret).error().message, "open " + secret + ": permission denied");
  }
}

// A source without end stops at the limit; so does a file known to be larger,
// before it is read. Exactly the limit is still read.
TEST_F(ReadInputFileTest, StopsAtTheLimit) {
  const std::string exact = write("exact", std::string(4096, 'e'));
  Result<std::string> read = readInputFile(exact, 4096);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->size(), 4096u);
  const std::string big = write("big", std::string(4097, 'b'));
  // One byte over: the size from fstat is enough to refuse it.
  EXPECT_EQ(readInputFile(big, 4096).error().message,
            "read " + big + ": file too large (more than 4096 bytes)");
  // A device has no size to go by, so this limit is met only by reading 3 MiB and one byte more.
  EXPECT_EQ(readInputFile("/dev/zero", size_t{3} << 20).error().message,
            "read /dev/zero: file too large (more than 3 MiB)");
  EXPECT_EQ(kMaxInputFileSize, size_t{100} << 20);
}

// The output may not be the input through any spelling or link; distinct
// files, a missing output and devices pass.
TEST_F(ReadInputFileTest, OutputThatIsTheInputIsRefused) {
  const std::string in = write("invoice.xml", "<a/>");
  const std::string other = write("other.xml", "<b/>");
  fs::create_directories(dir_ / "sub");
  // The target is relative and resolves from the directory of the link, not from the working
  // directory.
  fs::create_symlink("invoice.xml", dir_ / "link.xml");
  fs::create_hard_link(in, dir_ / "hard.xml");
  for (const fs::path& out :
       {fs::path(in), dir_ / "sub" / ".." / "invoice.xml", dir_ / "link.xml", dir_ / "hard.xml"}) {
    Status checked = checkOutputIsNotInput(in, out.string());
    ASSERT_FALSE(checked) << out;
    EXPECT_EQ(checked.error().message, "output file is the input file: " + out.string());
  }
  // The input may itself be a link; it is compared by the file it leads to.
  EXPECT_TRUE(checkOutputIsNotInput((dir_ / "link.xml").string(), other));
  EXPECT_TRUE(checkOutputIsNotInput(in, (dir_ / "new.xml").string()));
  EXPECT_TRUE(checkOutputIsNotInput("/dev/null", "/dev/null"));
}

}  // namespace
}  // namespace quorvel::cli
