/*
 * Checks digests against fixed values in hexadecimal and base64, the strict parsing of hexadecimal
 * text, and the digest of files. Results are also compared by a second route: bytes given in
 * pieces against the whole, and a file against its content in memory.
 */
#include "cli/files/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

TEST(Sha256Test, KnownDigestsInHexAndBase64) {
  struct Case {
    std::string input;
    const char* hex;
    const char* base64;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      // Longer than one block, and cut across calls below.
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3",
       "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    Result<Sha256Digest> whole = Sha256Of(c.input);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Sha256Hex(*whole), c.hex);
    EXPECT_EQ(Sha256Base64(*whole), c.base64);

    Sha256 pieces;
    // Seven does not divide the 64-byte block of SHA-256, so pieces cross block borders. 1000
    // bytes make 143 calls, the last with 6 bytes; the empty input makes none and still has a
    // digest.
    for (size_t at = 0; at < c.input.size(); at += 7) {
      pieces.Update(std::string_view(c.input).substr(at, 7));
    }
    Result<Sha256Digest> streamed = pieces.Finish();
    ASSERT_TRUE(streamed);
    EXPECT_EQ(*streamed, *whole);

    Sha256Digest parsed{};
    EXPECT_TRUE(ParseSha256Hex(c.hex, parsed));
    EXPECT_EQ(parsed, *whole);
  }
}

TEST(Sha256Test, HexTextsOtherThanADigestAreRejected) {
  const std::string good(64, 'a');
  // In turn: empty, one character short, one too many, an upper-case digit and a letter past "f".
  // The last two are wrong only in the final character, so parsing has to get that far.
  for (const std::string& text : {std::string(), good.substr(1), good + "a",
                                  std::string(63, 'a') + "A", std::string(63, 'a') + "g"}) {
    Sha256Digest digest{};
    EXPECT_FALSE(ParseSha256Hex(text, digest)) << text;
  }
}

TEST(Sha256Test, FileDigestCountsEveryByteAndRefusesWhatIsNoRegularFile) {
  test::TempDir dir;
  // Larger than the read size, so that the file is read in several pieces.
  const std::string content(600 * 1024 + 5, 'x');
  const std::string path = dir.Write("big", content);
  Result<FileDigest> file = Sha256OfFile(path);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->size, content.size());
  Result<Sha256Digest> expected = Sha256Of(content);
  ASSERT_TRUE(expected);
  EXPECT_EQ(file->digest, *expected);

  // A directory can be opened for reading, so it is the type check that refuses it; the missing
  // path below fails already at the open.
  Result<FileDigest> folder = Sha256OfFile(dir.Make("folder"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + (dir / "folder").string() + ": not a regular file");
  Result<FileDigest> missing = Sha256OfFile((dir / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "open " + (dir / "missing").string() + ": no such file or directory");
}

}  // namespace
}  // namespace quorvel::cli
