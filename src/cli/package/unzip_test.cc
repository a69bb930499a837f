/*
 * Builds small archives in memory, extracts them into a temporary directory and compares the
 * files, modes, top-level names and exact error texts that result. Well-formed archives come from
 * MakeZip; those with false sizes, checksums or flags are put together by RawZip from RawEntry
 * values, which mostly start as a Sound entry with something spoiled. UnzipTest gives its cases an
 * output directory with a sentinel file beside it, and checks after each case that the file still
 * holds its text. classifyZipEntry is also tested alone, without extracting anything.
 */
#include "cli/package/unzip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/files/atomic_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

using FixtureEntry = test::ZipFixtureEntry;

std::string MakeZip(const std::vector<FixtureEntry>& entries) {
  return test::MakeZipFixture(entries);
}

// Archives written byte by byte, for what no well-behaved writer makes.
struct RawEntry {
  std::string name;
  std::string data;  // as stored: already deflated when `method` is 8
  uint16_t method = 0;
  // Written as given to both headers, so a test can make it disagree with `data`.
  uint32_t crc = 0;
  // The uncompressed size to record. The compressed one is taken from `data.size()`, so cutting
  // `data` short shortens the recorded length with it.
  uint64_t size = 0;
  // RawZip copies these bits without acting on them: an entry that sets 0x0008, the data
  // descriptor bit, has to fill `descriptor` itself.
  uint16_t flags = 0;
  std::string descriptor;  // written after the data
  bool zip64 = false;      // sizes and offset in a ZIP64 extra field
};

// Low byte first, as ZIP stores numbers; bits above the low 16 are dropped. Put32 and Put64 build
// on it, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

uint32_t Crc(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

using test::Deflate;

// A sound entry holding `content`, deflated or stored.
RawEntry Sound(std::string name, std::string_view content, bool deflated = false) {
  // Checksum and size describe `content` before deflating, because that is what a reader compares
  // after inflating.
  RawEntry entry;
  entry.name = std::move(name);
  entry.data = deflated ? Deflate(content) : std::string(content);
  entry.method = deflated ? 8 : 0;
  entry.crc = Crc(content);
  entry.size = content.size();
  return entry;
}

// Lays out local headers with their data, then the central directory, then the end record.
// `before` is put in front but left out of every recorded offset, as when a script is glued to a
// finished archive: behind a 17-byte prefix the first entry is recorded at 0 but lies at 17.
std::string RawZip(const std::vector<RawEntry>& entries, const std::string& before = "") {
  std::string out = before;
  std::string directory;
  for (const RawEntry& e : entries) {
    const uint64_t offset = out.size() - before.size();  // as the writer saw it
    const uint32_t wide = 0xFFFFFFFF;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, 0);  // time and date
    Put32(out, e.crc);
    Put32(out, e.zip64 ? wide : static_cast<uint32_t>(e.data.size()));
    Put32(out, e.zip64 ? wide : static_cast<uint32_t>(e.size));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    // No extra field here, even for a ZIP64 entry: the reader takes sizes from the directory and
    // uses the local header only to find where the data starts.
    Put16(out, 0);
    out += e.name;
    out += e.data;
    out += e.descriptor;

    std::string extra;
    if (e.zip64) {
      // Tag 1, then 24 bytes: three 8-byte values in the fixed order size, compressed size,
      // offset. The reader takes a value only when its 32-bit field holds 0xFFFFFFFF, which is why
      // all three fields are set to `wide` together.
      Put16(extra, 0x0001);
      Put16(extra, 24);
      Put64(extra, e.size);
      Put64(extra, e.data.size());
      Put64(extra, offset);
    }
    Put32(directory, 0x02014b50);
    // The reader keeps the high byte, 3, as the maker; it decides how the external attributes
    // below are understood.
    Put16(directory, 0x0314);  // made on Unix
    Put16(directory, 20);
    Put16(directory, e.flags);
    Put16(directory, e.method);
    Put32(directory, 0);
    Put32(directory, e.crc);
    Put32(directory, e.zip64 ? wide : static_cast<uint32_t>(e.data.size()));
    Put32(directory, e.zip64 ? wide : static_cast<uint32_t>(e.size));
    Put16(directory, static_cast<uint32_t>(e.name.size()));
    Put16(directory, static_cast<uint32_t>(extra.size()));
    Put16(directory, 0);  // comment
    Put32(directory, 0);  // disk, internal attributes
    // Unix makers put the mode in the upper 16 bits: a regular file, 0644.
    Put32(directory, 0100644u << 16);
    Put32(directory, e.zip64 ? wide : static_cast<uint32_t>(offset));
    directory += e.name;
    directory += extra;
  }
  // Also counted without `before`, so with a prefix the directory really starts later than
  // recorded, by the prefix's length. ZipArchive::Open has to work out that distance.
  const uint64_t start = out.size() - before.size();
  out += directory;
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, static_cast<uint32_t>(start));
  Put16(out, 0);
  return out;
}

class UnzipTest : public ::testing::Test {
 protected:
  // Lies one level above `out_`, where names such as "../sentinel.txt" point.
  void SetUp() override { tmp_.Write("sentinel.txt", "keep"); }
  void TearDown() override { EXPECT_EQ(tmp_.Read("sentinel.txt"), "keep"); }

  static std::string Read(const std::string& path) { return test::ReadFile(path); }
  static bool Exists(const std::string& path) {
    // lstat looks at the name itself, so a dangling symbolic link still counts as existing.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    // With lstat a symbolic link shows up as a link, which is what makes the S_ISREG checks below
    // meaningful.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  // Has to stay first: the two paths below are initialised from it, in declaration order.
  test::TempDir tmp_;
  const std::string root_ = tmp_.string();
  const std::string out_ = tmp_.Make("out");
};

// Covers parents without an entry of their own ("dir/sub"), a leading slash, which is dropped, and
// dots, which are resolved on the text: "x/./../y.txt" becomes "y.txt" and no "x" is made.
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
  // Longer than its replacement, so that writing over the old file without cutting it would leave
  // a visible tail.
  std::ofstream(out_ + "/a.xml") << "old content that is longer";
  ASSERT_TRUE(unzip(MakeZip({{"a.xml", "new"}}), out_));
  EXPECT_EQ(Read(out_ + "/a.xml"), "new");
  // Two levels are missing here, "made" and "made/here".
  ASSERT_TRUE(unzip(MakeZip({{"a.xml", "fresh"}}), out_ + "/made/here"));
  EXPECT_EQ(Read(out_ + "/made/here/a.xml"), "fresh");
}

TEST_F(UnzipTest, PermissionBitsKeepOnlyRwx) {
  // The expected modes are narrowed by the umask of the running process, so the test holds under
  // any of them: with 022, the DOS file's 0666 becomes 0644.
  const mode_t mask = ProcessUmask();
  // Setuid and sticky bits are dropped (04755 gives 0755, 01640 gives 0640). The two DOS files
  // differ in attribute bit 0, read-only, which turns 0666 into 0444. The directory's 02555 loses
  // its setgid bit and gains owner write, giving 0755, so that files can still be put in it.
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

TEST_F(UnzipTest, SymlinkEntryBecomesAPlainFile) {
  // A link's target is stored as the entry's data, so it ends up as the file's content. Were a
  // real link made, a later entry could be written through it.
  ASSERT_TRUE(unzip(MakeZip({{"link", "../sentinel.txt", ZIP_OPSYS_UNIX, 0120777u << 16}}), out_));
  EXPECT_TRUE(S_ISREG(Mode(out_ + "/link")));
  EXPECT_EQ(Read(out_ + "/link"), "../sentinel.txt");
}

TEST_F(UnzipTest, NeverFollowsSymlinksAlreadyThere) {
  // Both links are relative to `out_`: the first names the sentinel, the second the directory that
  // holds it. A link in the last part of a path is replaced by the new file; writing through it
  // would change the sentinel.
  ASSERT_EQ(symlink("../sentinel.txt", (out_ + "/file-link").c_str()), 0);
  ASSERT_EQ(symlink("..", (out_ + "/dir-link").c_str()), 0);
  ASSERT_TRUE(unzip(MakeZip({{"file-link", "replaced"}}), out_));
  EXPECT_TRUE(S_ISREG(Mode(out_ + "/file-link")));
  EXPECT_EQ(Read(out_ + "/file-link"), "replaced");

  // A link in the place of a parent directory is an error, even though it leads to a directory
  // that exists.
  auto through = unzip(MakeZip({{"dir-link/sentinel.txt", "evil"}}), out_);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().message, "failed to create parent directory for \"" + out_ +
                                         "/dir-link/sentinel.txt\": mkdir " + out_ +
                                         "/dir-link: not a directory");
}

// The second name starts inside and leaves only once cleaned, to "../sentinel.txt". The last one
// catches a check by bare text prefix: the path of "out2" begins with the path of "out" but is not
// beneath it.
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
    // The refused entry stands between two good ones, to show that extraction stops there and
    // keeps what it wrote before.
    auto done = unzip(MakeZip({{"first.txt", "1"}, {c.name, "evil"}, {"after.txt", "2"}}), out_);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.message);
    EXPECT_TRUE(Exists(out_ + "/first.txt"));
    EXPECT_FALSE(Exists(out_ + "/after.txt"));
  }
  EXPECT_FALSE(Exists(root_ + "/out2"));
}

TEST_F(UnzipTest, BackslashIsAnOrdinaryNameCharacter) {
  // A single file name on a POSIX system, since only "/" separates parts; it must be neither
  // refused nor split.
  ASSERT_TRUE(unzip(MakeZip({{"..\\sentinel.txt", "x"}}), out_));
  EXPECT_EQ(Read(out_ + "/..\\sentinel.txt"), "x");
}

TEST_F(UnzipTest, CorruptAndTruncatedArchives) {
  // The second entry's text has to stand in the archive as it is, or the search for it below would
  // find nothing to damage.
  std::string bytes = MakeZip(
      {{"good.txt", "fine"}, {"a.txt", "HELLO-CRC-DATA", ZIP_OPSYS_UNIX, 0100644u << 16, false}});
  const size_t at = bytes.find("HELLO-CRC-DATA");
  ASSERT_NE(at, std::string::npos);
  // One changed byte leaves the sizes right, so only the CRC-32 can tell.
  bytes[at] = 'J';
  auto crc = unzip(bytes, out_);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().message,
            "failed to write output file \"" + out_ + "/a.txt\": zip: checksum error");
  EXPECT_FALSE(Exists(out_ + "/a.txt"));
  EXPECT_EQ(Read(out_ + "/good.txt"), "fine");

  // The end record stands last, so the first half of the archive no longer has it.
  auto truncated = unzip(bytes.substr(0, bytes.size() / 2), out_);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message, "invalid zip archive: zip: not a valid zip file");
  auto empty = unzip("", out_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message.rfind("invalid zip archive: ", 0), 0u);
}

TEST_F(UnzipTest, QuotesOddNamesInMessages) {
  // A regular file stands where the output directory should be, so this fails as an output
  // directory error and not over the entry's name.
  std::ofstream(root_ + "/file") << "x";
  auto done = unzip(MakeZip({{"a\n\xFF/x.txt", "x"}}), root_ + "/file");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message.rfind(
                "invalid output directory: open " + root_ + "/file: not a directory", 0),
            0u)
      << done.error().message;

  // A directory in the way of a file is not replaced.
  ASSERT_EQ(mkdir((out_ + "/taken").c_str(), 0755), 0);
  auto directory = unzip(MakeZip({{"taken", "x"}}), out_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "failed to create output file \"" + out_ +
                                           "/taken\": open " + out_ + "/taken: is a directory");

  auto odd = unzip(MakeZip({{"../a\n\xFF", "x"}}), out_);
  ASSERT_FALSE(odd);
  // The raw literal holds the escapes as text: the message spells the newline as \n and the stray
  // byte as \xff.
  EXPECT_EQ(odd.error().message, R"(illegal file path in zip: "../a\n\xff")");
}

// What a careful reader makes of entries that lie about themselves: every
// size, CRC-32 and deflate stream is checked, an unknown method fails that
// entry only, after the ones before it were written, and names are bytes.
TEST_F(UnzipTest, HandMadeArchives) {
  const std::string text(5000, 'x');
  const std::string deflated = Deflate(text);
  // No data goes through the checksum here, so the comparison has to happen for zero bytes too.
  RawEntry emptyWithCrc = Sound("a.txt", "");
  emptyWithCrc.crc = 0x12345678;
  // The recorded compressed size shrinks with the data, so the input runs out before the deflate
  // stream has ended.
  RawEntry short_ = Sound("a.txt", text, true);
  short_.data.pop_back();
  RawEntry unsupported = Sound("a.txt", text);
  unsupported.method = 12;  // bzip2
  RawEntry encrypted = Sound("a.txt", text);
  encrypted.method = 99;
  RawEntry corrupt = Sound("a.txt", text, true);
  // The low three bits are the final-block flag and block type 3, which deflate reserves.
  // Inflating fails on the first byte, hence "offset 1" in the message.
  corrupt.data[0] = '\xFF';  // a reserved block type
  RawEntry longer = Sound("a.txt", text, true);
  // 5000 bytes come out where 100 are recorded.
  longer.size = 100;
  RawEntry wrongCrc = Sound("a.txt", text);
  wrongCrc.crc ^= 1;
  RawEntry descriptor = Sound("a.txt", text, true);
  descriptor.flags = 0x0008;
  std::string badDescriptor;
  Put32(badDescriptor, 0x08074b50);
  // Both headers keep the right CRC-32; only this copy is off by one bit, so the case fails only
  // if the descriptor is read.
  Put32(badDescriptor, descriptor.crc ^ 1);
  descriptor.descriptor = badDescriptor;
  // The length is given because the NUL would otherwise end the literal after "ok".
  RawEntry nul = Sound(std::string("ok\0.xml", 7), "x");
  RawEntry wide = Sound("wide.txt", text, true);
  wide.zip64 = true;
  RawEntry descriptorNoSignature = Sound("plain.txt", text, true);
  descriptorNoSignature.flags = 0x0008;
  // The descriptor starts directly with the checksum; the reader must notice that its first four
  // bytes are not the signature.
  Put32(descriptorNoSignature.descriptor, descriptorNoSignature.crc);

  // "<OUT>" stands for the case's own output directory, which is filled in once it is known.
  const std::string write = "failed to write output file \"<OUT>/a.txt\": ";
  const struct {
    const char* label;
    std::vector<RawEntry> entries;
    std::string message;  // empty: extracts
    std::string prefix = "";
  } cases[] = {
      {"empty stored entry with a CRC", {emptyWithCrc}, write + "zip: checksum error"},
      {"deflate stream one byte short", {short_}, write + "unexpected EOF"},
      {"bzip2",
       {unsupported},
       "failed to open zip entry \"a.txt\": zip: unsupported compression algorithm"},
      {"AES",
       {encrypted},
       "failed to open zip entry \"a.txt\": zip: unsupported compression algorithm"},
      {"corrupt deflate data", {corrupt}, write + "flate: corrupt input before offset 1"},
      {"more data than recorded", {longer}, write + "zip: not a valid zip file"},
      {"wrong CRC", {wrongCrc}, write + "zip: checksum error"},
      {"wrong CRC in the data descriptor", {descriptor}, write + "zip: checksum error"},
      {"NUL in a name", {nul}, R"(illegal file path in zip: "ok\x00.xml")"},
      {"ZIP64 fields and a descriptor without signature", {wide, descriptorNoSignature}, ""},
      {"data before the archive", {Sound("late.txt", text, true)}, "", "#!/bin/sh\nexit 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A directory for each case, so that files left by one cannot satisfy the checks of another.
    const std::string out = out_ + "/" + c.label;
    // Sound entries on both sides: the first must be written in every case, the last only when the
    // whole archive extracts.
    std::vector<RawEntry> entries = {Sound("first.txt", "1", true)};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    entries.push_back(Sound("after.txt", "2"));
    auto done = unzip(RawZip(entries, c.prefix), out);
    EXPECT_EQ(Read(out + "/first.txt"), "1");
    if (c.message.empty()) {
      ASSERT_TRUE(done) << done.error().message;
      for (const RawEntry& e : c.entries) {
        EXPECT_EQ(Read(out + "/" + e.name), text);
      }
      EXPECT_EQ(Read(out + "/after.txt"), "2");
      continue;
    }
    ASSERT_FALSE(done);
    std::string expected = c.message;
    if (size_t at = expected.find("<OUT>"); at != std::string::npos) {
      expected.replace(at, 5, out);
    }
    EXPECT_EQ(done.error().message, expected);
    EXPECT_FALSE(Exists(out + "/a.txt"));
    EXPECT_FALSE(Exists(out + "/ok .xml"));
    EXPECT_FALSE(Exists(out + "/after.txt"));
  }
}

// Names are taken as recorded, whatever the UTF-8 flag says; control
// characters and bytes that are not UTF-8 are no reason to refuse the archive.
TEST_F(UnzipTest, NamesAreBytesWhateverTheUtf8Flag) {
  // The literals are split because a \x escape takes in every hex digit after it: "\x01b" would be
  // the single byte 0x1b. The second name is not valid UTF-8, although the flag set below says it
  // is.
  std::vector<RawEntry> entries = {Sound("a\x01"
                                         "b.xml",
                                         "1"),
                                   Sound("c\xFF"
                                         "d.xml",
                                         "2"),
                                   Sound("\xC5\xBC\xC3\xB3\xC5\x82w.xml", "3")};
  for (RawEntry& e : entries) {
    e.flags = 0x0800;
  }
  auto names = unzip(RawZip(entries), out_);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(Read(out_ + "/a\x01"
                        "b.xml"),
            "1");
  EXPECT_EQ(Read(out_ + "/c\xFF"
                        "d.xml"),
            "2");
  EXPECT_EQ(Read(out_ + "/\xC5\xBC\xC3\xB3\xC5\x82w.xml"), "3");
}

// Extraction tells which names it made directly in the directory, so that
// nobody has to walk the archive again to learn them.
TEST_F(UnzipTest, GivesTheTopLevelNames) {
  // "d" comes from two entries and is given once, "e" has no entry of its own, "a/../b.xml" counts
  // under its cleaned name, and "./" names the root and adds nothing.
  auto names = unzip(MakeZip({{"_metadata.json", "{}"},
                              {"d", "", ZIP_OPSYS_UNIX, 040755u << 16, true, true},
                              {"d/x.xml", "x"},
                              {"e/f/y.xml", "y"},
                              {"a/../b.xml", "b"},
                              {"/c.xml", "c"},
                              {"./", "", ZIP_OPSYS_UNIX, 040755u << 16, true, true}}),
                     out_);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (std::set<std::string>{"_metadata.json", "b.xml", "c.xml", "d", "e"}));
}

// The archive is read where it lies, through the descriptor, without moving
// its offset: a caller's position in the file means nothing to it.
TEST_F(UnzipTest, ReadsTheFileInPlace) {
  const std::string bytes = MakeZip({{"a.xml", "a"}});
  const std::string path = root_ + "/package.zip";
  std::ofstream(path, std::ios::binary) << bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // An offset other than 0, so that reading from the current position would miss the start of the
  // archive, and moving it would show afterwards.
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  auto names = unzipFile(fd, out_);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
  // Closed before the assertion, which leaves the test when it fails.
  close(fd);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(Read(out_ + "/a.xml"), "a");
}

// The modes here are before any umask. A trailing slash makes a directory even of an entry with a
// regular file's mode; DOS attribute 0x10 does the same, and its read-only bit (0x11) takes no
// write permission from it. A link's 0777 becomes 0666, as for a plain file.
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
