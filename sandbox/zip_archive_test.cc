/*
 * Checks BuildZip and ReadZip against each other, and calls libzip directly for the attributes and
 * times that ReadZip does not return. The archives are built in memory, so the tests need no files
 * on disk.
 */
#include "zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace quorvel::sandbox {
namespace {

TEST(ZipArchiveTest, RoundTripKeepsNamesOrderAndBytes) {
  // Larger than the 65,536-byte buffer in ReadEntry, so reading it back takes more than one
  // zip_fread call.
  std::string binary(70'000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) {
    // The pattern repeats every 251 bytes, which lets a lost or shifted chunk show; index 9 gives
    // 279 % 251 = 28.
    binary[i] = static_cast<char>(i * 31 % 251);
  }
  const std::vector<ZipEntry> entries = {
      {"_metadata.json", "{\"invoices\": []}", ""},
      {"5265877635-20260307-000000000ABC-1F.xml", "<a>zażółć</a>", ""},
      {"empty.xml", "", ""},
      {"binary.bin", binary, ""},
  };
  auto archive = BuildZip(entries);
  ASSERT_TRUE(archive) << archive.error().message;
  auto read = ReadZip(*archive);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].name, entries[i].name);
    EXPECT_EQ((*read)[i].data, entries[i].data);
    EXPECT_EQ((*read)[i].error, "");
  }
}

TEST(ZipArchiveTest, EntriesAreUnixFilesReadableByAllAtTheGivenTime) {
  constexpr time_t kTime = 1772352000;  // 2026-03-01, an even second as ZIP keeps it
  auto archive = BuildZip({{"a.xml", "<a/>", ""}}, kTime);
  ASSERT_TRUE(archive);
  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(archive->data(), archive->size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  ASSERT_EQ(zip_file_get_external_attributes(zip, 0, 0, &opsys, &attributes), 0);
  EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
  // The mode sits in the upper 16 bits: 0100000 marks a regular file and 0644 its permissions.
  EXPECT_EQ(attributes >> 16, 0100644u);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat_index(zip, 0, 0, &stat), 0);
  EXPECT_EQ(stat.mtime, kTime);
  zip_discard(zip);
  // The fixed time matters here: with the default, the second archive could carry a later
  // timestamp.
  auto again = BuildZip({{"a.xml", "<a/>", ""}}, kTime);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *archive);  // the same bytes every time
}

TEST(ZipArchiveTest, RejectsWhatIsNoArchiveOrTooBig) {
  EXPECT_FALSE(ReadZip("not a zip at all"));
  EXPECT_FALSE(ReadZip(""));

  auto archive = BuildZip({{"a.xml", std::string(100, 'a'), ""},
                           {"b.xml", std::string(10, 'b'), ""},
                           {"c.xml", std::string(10, 'c'), ""}});
  ASSERT_TRUE(archive);
  ZipLimits limits;
  // Only a.xml, with 100 bytes, is over 50; the call as a whole succeeds and the other two entries
  // come back.
  limits.max_entry_size = 50;
  auto read = ReadZip(*archive, limits);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  EXPECT_NE((*read)[0].error, "");  // over the limit: reported, not read
  EXPECT_EQ((*read)[0].data, "");
  EXPECT_EQ((*read)[1].data, std::string(10, 'b'));

  limits = ZipLimits();
  // After 100 + 10 bytes, 5 of the 115 are left, fewer than the 10 bytes of c.xml.
  limits.max_total_size = 115;  // the third entry no longer fits
  read = ReadZip(*archive, limits);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[1].error, "");
  EXPECT_NE((*read)[2].error, "");

  limits = ZipLimits();
  // Three entries against a limit of two fail the whole call, unlike the size limits.
  limits.max_entries = 2;
  EXPECT_FALSE(ReadZip(*archive, limits));
}

TEST(ZipArchiveTest, DamagedEntryIsReportedNotReturned) {
  auto archive = BuildZip({{"a.xml", std::string(2000, 'a'), ""}});
  ASSERT_TRUE(archive);
  // Flip a byte inside the compressed data (after the 30-byte local header and name).
  std::string damaged = *archive;
  // This is offset 38: 5 is the length of a.xml, and 3 steps into the compressed data. XOR with a
  // nonzero value is sure to change the byte.
  damaged[30 + 5 + 3] ^= 0x55;
  auto read = ReadZip(damaged);
  // Rejecting the whole archive also passes; what must not happen is damaged data returned without
  // an error.
  if (read) {  // the directory is intact; the entry's data is not
    ASSERT_EQ(read->size(), 1u);
    EXPECT_NE((*read)[0].error, "");
    EXPECT_EQ((*read)[0].data, "");
  }
}

}  // namespace
}  // namespace quorvel::sandbox
