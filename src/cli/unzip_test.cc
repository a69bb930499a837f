/*
 * Builds small zip archives in memory with libzip, feeds them to `unzip` and compares the
 * resulting tree, file modes and error texts with fixed expectations. The fixture gives each test
 * a fresh temporary directory with an output folder inside it and a sentinel file beside that
 * folder. Entries that try to climb out of the folder aim at the sentinel, and teardown checks
 * that its content is intact. The last test calls `classifyZipEntry` directly, so it needs no
 * files.
 */
#include "cli/unzip.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/atomic_file.h"

namespace quorvel::cli {
namespace {

// One archive member. The defaults describe a deflated regular file with mode 0644 made on Unix,
// so a test spells out just what differs.
struct FixtureEntry {
  std::string name;
  std::string data;
  zip_uint8_t madeBy = ZIP_OPSYS_UNIX;
  // Unix hosts keep the whole st_mode, file type included, in the upper 16 bits of the external
  // attributes.
  zip_uint32_t attributes = 0100644u << 16;
  bool deflate = true;
  // When set, `data` and `deflate` are ignored, and libzip appends a slash to the name if it lacks
  // one.
  bool directory = false;
};

// Builds an archive in memory with libzip.
std::string MakeZip(const std::vector<FixtureEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the source and drops it on close. This extra one keeps
  // the buffer alive so that the bytes can be read back afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const FixtureEntry& entry : entries) {
    zip_int64_t index;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 means libzip neither copies nor frees the data. It reads the bytes during
      // zip_close, so `entries` must live until then.
      zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    EXPECT_GE(index, 0) << entry.name;
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, entry.madeBy,
                                     entry.attributes);
  }
  EXPECT_EQ(zip_close(archive), 0);
  // The size is known once zip_close has written the archive into the buffer, hence the stat after
  // it.
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

class UnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/unzip_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ + "/out";
    ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
    std::ofstream(root_ + "/sentinel.txt") << "keep";
  }
  void TearDown() override {
    // Runs after every test of the fixture, so an extraction that overwrote the file next to the
    // output folder fails even where the test itself doesn't look.
    EXPECT_EQ(Read(root_ + "/sentinel.txt"), "keep");
    // FTW_DEPTH visits children before their directory, which remove() needs to find empty.
    // FTW_PHYS keeps the walk from following links; one test leaves a link to "..".
    nftw(
        root_.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
  }

  // Gives an empty string for a file that can't be opened, so comparing with non-empty content
  // also proves that the file exists.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // lstat looks at the link itself, so a dangling symlink counts as existing.
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  std::string root_;
  std::string out_;
};

// Covers stored and deflated data, a parent without an entry of its own (dir/sub) and name
// cleaning: the leading slash of "/abs.txt" is dropped, and in "x/./../y.txt" the ".." cancels
// "x", leaving "y.txt".
TEST_F(UnzipTest, ExtractsFilesAndDirectories) {
  const std::string big(300000, 'b');  // several chunks
  const std::string bytes = MakeZip({
      {"_metadata.json", "{\"invoices\":[]}"},
      {"stored.xml", "<a/>", ZIP_OPSYS_UNIX, 0100644u << 16, false},
      {"dir", "", ZIP_OPSYS_UNIX, 040755u << 16, true, true},
      {"dir/sub/deep.txt", big},
      {"/abs.txt", "abs"},
      {"x/./../y.txt", "y"},
  });
  ASSERT_TRUE(unzip(bytes, out_));
  EXPECT_EQ(Read(out_ + "/_metadata.json"), "{\"invoices\":[]}");
  EXPECT_EQ(Read(out_ + "/stored.xml"), "<a/>");
  EXPECT_TRUE(S_ISDIR(Mode(out_ + "/dir")));
  EXPECT_EQ(Read(out_ + "/dir/sub/deep.txt"), big);
  EXPECT_EQ(Read(out_ + "/abs.txt"), "abs");
  EXPECT_EQ(Read(out_ + "/y.txt"), "y");
  EXPECT_FALSE(Exists(out_ + "/x"));  // only the cleaned path counts
}

TEST_F(UnzipTest, ReplacesExistingFilesAndMakesAMissingDirectory) {
  // Longer than the replacement, so leftover bytes would show if the old file were overwritten
  // without being cut.
  std::ofstream(out_ + "/a.xml") << "old content that is longer";
  ASSERT_TRUE(unzip(MakeZip({{"a.xml", "new"}}), out_));
  EXPECT_EQ(Read(out_ + "/a.xml"), "new");
  ASSERT_TRUE(unzip(MakeZip({{"a.xml", "fresh"}}), out_ + "/made/here"));
  EXPECT_EQ(Read(out_ + "/made/here/a.xml"), "fresh");
}

// Expected modes are masked with the process umask, as the result depends on it: under 022 the
// 0666 of "dos" becomes 0644. The setuid, setgid and sticky bits are dropped. In "dos-ro" the
// lowest attribute bit is the read-only flag, which takes 0666 down to 0444. The directory stored
// as 0555 comes out as 0755, writable for its owner.
TEST_F(UnzipTest, PermissionBitsKeepOnlyRwx) {
  const mode_t mask = ProcessUmask();
  const std::string bytes = MakeZip({
      {"setuid", "x", ZIP_OPSYS_UNIX, 0104755u << 16},
      {"sticky", "x", ZIP_OPSYS_UNIX, 0101640u << 16},
      {"private", "x", ZIP_OPSYS_UNIX, 0100600u << 16},
      {"none", "x", ZIP_OPSYS_UNIX, 0100000u << 16},
      {"dos", "x", ZIP_OPSYS_DOS, 0x20},
      {"dos-ro", "x", ZIP_OPSYS_DOS, 0x21},
      {"other", "x", ZIP_OPSYS_AMIGA, 0},
      {"ddir", "", ZIP_OPSYS_UNIX, 042555u << 16, true, true},
  });
  ASSERT_TRUE(unzip(bytes, out_));
  EXPECT_EQ(Mode(out_ + "/setuid") & 07777, 0755 & ~mask);
  EXPECT_EQ(Mode(out_ + "/sticky") & 07777, 0640 & ~mask);
  EXPECT_EQ(Mode(out_ + "/private") & 07777, 0600 & ~mask);
  EXPECT_EQ(Mode(out_ + "/none") & 07777, 0400 & ~mask);  // still readable
  EXPECT_EQ(Mode(out_ + "/dos") & 07777, 0666 & ~mask);
  EXPECT_EQ(Mode(out_ + "/dos-ro") & 07777, 0444 & ~mask);
  EXPECT_EQ(Mode(out_ + "/other") & 07777, 0644 & ~mask);
  EXPECT_EQ(Mode(out_ + "/ddir") & 07777, 0755 & ~mask);
}

// A symlink entry holds its target as data. That text lands in a regular file, so no link to the
// sentinel appears.
TEST_F(UnzipTest, SymlinkEntryBecomesAPlainFile) {
  ASSERT_TRUE(unzip(MakeZip({{"link", "../sentinel.txt", ZIP_OPSYS_UNIX, 0120777u << 16}}), out_));
  EXPECT_TRUE(S_ISREG(Mode(out_ + "/link")));
  EXPECT_EQ(Read(out_ + "/link"), "../sentinel.txt");
}

TEST_F(UnzipTest, NeverFollowsSymlinksAlreadyThere) {
  ASSERT_EQ(symlink("../sentinel.txt", (out_ + "/file-link").c_str()), 0);
  // Points at the parent of the output folder; writing through it would hit the sentinel.
  ASSERT_EQ(symlink("..", (out_ + "/dir-link").c_str()), 0);
  ASSERT_TRUE(unzip(MakeZip({{"file-link", "replaced"}}), out_));
  EXPECT_TRUE(S_ISREG(Mode(out_ + "/file-link")));
  EXPECT_EQ(Read(out_ + "/file-link"), "replaced");

  Status through = unzip(MakeZip({{"dir-link/sentinel.txt", "evil"}}), out_);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().message, "failed to create parent directory for \"" + out_ +
                                         "/dir-link/sentinel.txt\": mkdir " + out_ +
                                         "/dir-link: not a directory");
}

// In "a/../../sentinel.txt" the first ".." cancels "a" and the second leaves the folder.
// "../out2/x" shares the prefix "out" with the real folder, which a plain string comparison of
// paths would accept. Entries before the illegal one stay extracted, and those after it are not
// reached.
TEST_F(UnzipTest, RefusesNamesOutsideTheDirectory) {
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"../sentinel.txt", R"(illegal file path in zip: "../sentinel.txt")"},
      {"a/../../sentinel.txt", R"(illegal file path in zip: "a/../../sentinel.txt")"},
      {"..", R"(illegal file path in zip: "..")"},
      {"../out2/x", R"(illegal file path in zip: "../out2/x")"},
  };
  for (const auto& c : cases) {
    Status done = unzip(MakeZip({{"first.txt", "1"}, {c.name, "evil"}, {"after.txt", "2"}}), out_);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.message);
    EXPECT_TRUE(Exists(out_ + "/first.txt"));
    EXPECT_FALSE(Exists(out_ + "/after.txt"));
  }
  EXPECT_FALSE(Exists(root_ + "/out2"));
}

// With no slash in it, the whole name is a single component, and its two leading dots don't climb.
TEST_F(UnzipTest, BackslashIsAnOrdinaryNameCharacter) {
  ASSERT_TRUE(unzip(MakeZip({{"..\\sentinel.txt", "x"}}), out_));
  EXPECT_EQ(Read(out_ + "/..\\sentinel.txt"), "x");
}

TEST_F(UnzipTest, CorruptAndTruncatedArchives) {
  // "a.txt" is stored uncompressed so that its text can be found verbatim in the archive. Changing
  // one byte then leaves the recorded CRC out of step with the data.
  std::string bytes = MakeZip(
      {{"good.txt", "fine"}, {"a.txt", "HELLO-CRC-DATA", ZIP_OPSYS_UNIX, 0100644u << 16, false}});
  const size_t at = bytes.find("HELLO-CRC-DATA");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'J';
  Status crc = unzip(bytes, out_);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().message,
            "failed to write output file \"" + out_ + "/a.txt\": zip: checksum error");
  EXPECT_FALSE(Exists(out_ + "/a.txt"));
  EXPECT_EQ(Read(out_ + "/good.txt"), "fine");

  // A zip's end record sits at its tail, so the first half alone isn't recognised as an archive.
  Status truncated = unzip(bytes.substr(0, bytes.size() / 2), out_);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message, "invalid zip archive: zip: not a valid zip file");
  Status empty = unzip("", out_);
  ASSERT_FALSE(empty);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(empty.error().message.rfind("invalid zip archive: ", 0), 0u);
}

TEST_F(UnzipTest, QuotesOddNamesInMessages) {
  std::ofstream(root_ + "/file") << "x";
  Status done = unzip(MakeZip({{"a\n\xFF/x.txt", "x"}}), root_ + "/file");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message.rfind(
                "invalid output directory: open " + root_ + "/file: not a directory", 0),
            0u)
      << done.error().message;

  ASSERT_EQ(mkdir((out_ + "/taken").c_str(), 0755), 0);
  Status directory = unzip(MakeZip({{"taken", "x"}}), out_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "failed to create output file \"" + out_ +
                                           "/taken\": open " + out_ + "/taken: is a directory");

  Status odd = unzip(MakeZip({{"../a\n\xFF", "x"}}), out_);
  ASSERT_FALSE(odd);
  // In the raw literal the backslashes are real characters: the newline must appear as \n and the
  // byte 0xFF as \xff.
  EXPECT_EQ(odd.error().message, R"(illegal file path in zip: "../a\n\xff")");
}

// A trailing slash makes a directory even when the mode says regular file. For DOS, 0x10 marks a
// directory, and adding the read-only bit (0x11) still gives 0777. A symlink's 0777 loses its
// execute bits, and an empty mode gains owner read. No umask is applied here.
TEST(ClassifyZipEntryTest, Kinds) {
  EXPECT_TRUE(classifyZipEntry("d/", ZIP_OPSYS_UNIX, 0100644u << 16).directory);
  EXPECT_TRUE(classifyZipEntry("d", ZIP_OPSYS_DOS, 0x10).directory);
  EXPECT_EQ(classifyZipEntry("d", ZIP_OPSYS_DOS, 0x11).mode, 0777u);
  EXPECT_TRUE(classifyZipEntry("l", ZIP_OPSYS_UNIX, 0120777u << 16).symlink);
  EXPECT_EQ(classifyZipEntry("l", ZIP_OPSYS_UNIX, 0120777u << 16).mode, 0666u);
  EXPECT_EQ(classifyZipEntry("f", ZIP_OPSYS_UNIX, 0107777u << 16).mode, 0777u);
  EXPECT_EQ(classifyZipEntry("f", ZIP_OPSYS_UNIX, 0100000u << 16).mode, 0400u);
}

}  // namespace
}  // namespace quorvel::cli
