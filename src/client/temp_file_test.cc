#include "client/temp_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("temp_file_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const char* saved = getenv("TMPDIR");
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(dir_);
  }
  bool DirIsEmpty() const { return fs::is_empty(dir_); }

  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(TempFileTest, PrivateFileInTmpdirGoneWithItsHolder) {
  {
    auto file = TempFile::Create("HttpClientFile");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(fs::path(file->Path()).parent_path(), dir_);
    EXPECT_EQ(fs::path(file->Path()).filename().string().rfind("HttpClientFile", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(file->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(file->Write(std::string(100'000, 'x') + "end").has_value());
    ASSERT_TRUE(file->Rewind().has_value());
    auto bytes = file->ReadToEnd();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 100'003u);
    EXPECT_EQ(bytes->substr(100'000), "end");

    TempFile moved = std::move(*file);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(DirIsEmpty());
  }
  EXPECT_TRUE(DirIsEmpty());
}

TEST_F(TempFileTest, CreateFailsWhenTheDirectoryIsMissing) {
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  auto file = TempFile::Create("HttpClientFile");
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().message.find("missing/HttpClientFile"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
