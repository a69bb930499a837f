/*
 * Checks that readInputFile returns the exact bytes of a file and that its failures name the step
 * and the path. Each test works in its own directory, made in SetUp and removed in TearDown; the
 * process id and test name in its path keep parallel runs apart.
 */
#include "cli/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

class ReadInputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("input_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(ReadInputFileTest, ReadsEveryByte) {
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
  // A directory can be opened for reading, so the failure comes from the read and not from the
  // open.
  EXPECT_EQ(readInputFile(dir_.string()).error().message,
            "read " + dir_.string() + ": is a directory");
  // Root may read a file whatever its mode, so the open would succeed.
  if (::geteuid() != 0) {
    const std::string secret = write("secret", "s");
    ::chmod(secret.c_str(), 0);
    EXPECT_EQ(readInputFile(secret).error().message, "open " + secret + ": permission denied");
  }
}

}  // namespace
}  // namespace quorvel::cli
