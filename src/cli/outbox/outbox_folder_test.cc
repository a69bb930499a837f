#include "cli/outbox/outbox_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/files/atomic_file.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// What is written lands whole under its name: a new file, a file replaced
// (its mode kept), a link followed to the file it names (the link kept);
// a move never replaces what is already there.
TEST(FolderChangesTest, WritesNewAndExistingNamesAndMovesWithoutReplacing) {
  test::TempDir dir;
  const std::string root = dir.string();
  ASSERT_TRUE(makeSubfolder(root, kSentFolder));
  const std::string sent = root + "/sent";
  const std::string kept = dir.Write("sent/kept.upo.xml", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  const std::string elsewhere = dir.Write("elsewhere/target.xml", "old");
  std::filesystem::create_symlink(elsewhere, sent + "/linked.upo.xml");
  dir.Write("a.xml", "invoice a");
  dir.Write("b.xml", "invoice b");
  dir.Write("sent/b.xml", "an earlier b");

  FolderChanges changes(root);
  ASSERT_TRUE(changes.Write(kSentFolder, "new.upo.xml", "new"));
  ASSERT_TRUE(changes.Write(kSentFolder, "kept.upo.xml", "replaced"));
  ASSERT_TRUE(changes.Write(kSentFolder, "linked.upo.xml", "through the link"));
  ASSERT_TRUE(changes.Move("a.xml", kSentFolder));
  const Status taken = changes.Move("b.xml", kSentFolder);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message.find(root + "/b.xml"), std::string::npos)
      << taken.error().message;
  ASSERT_TRUE(changes.Sync());

  EXPECT_EQ(test::ReadFile(sent + "/new.upo.xml"), "new");
  EXPECT_EQ(ModeOf(sent + "/new.upo.xml") & 0777, 0644 & ~ProcessUmask());
  EXPECT_EQ(test::ReadFile(kept), "replaced");
  EXPECT_EQ(ModeOf(kept) & 0777, 0600U);
  EXPECT_TRUE(S_ISLNK(ModeOf(sent + "/linked.upo.xml")));
  EXPECT_EQ(test::ReadFile(elsewhere), "through the link");
  EXPECT_EQ(test::ReadFile(sent + "/a.xml"), "invoice a");
  EXPECT_FALSE(std::filesystem::exists(root + "/a.xml"));
  EXPECT_EQ(test::ReadFile(root + "/b.xml"), "invoice b");
  EXPECT_EQ(test::ReadFile(sent + "/b.xml"), "an earlier b");
  // Nothing else: no temporary left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sent)) {
    ++files;
  }
  EXPECT_EQ(files, 5);
}

}  // namespace
}  // namespace quorvel::cli
