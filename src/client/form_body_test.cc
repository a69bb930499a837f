/*
 * Builds multipart bodies from bytes in memory and from an open descriptor, and compares each
 * result byte for byte, so a stray part, header or line break fails the test. The boundary is not
 * known beforehand: each test cuts it out of the returned content type and builds the expected
 * body around it.
 */
#include "client/form_body.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(FormBody, LeavesOutEmptyPartsAndNamesFilesByTheirLastElement) {
  char path[] = "/tmp/client_test_zipXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The open descriptor keeps the data readable, and nothing stays on disk even if a later
  // assertion ends the test.
  unlink(path);
  ASSERT_EQ(write(fd, "PK\3\4", 4), 4);
  // MultipartBody reads from the current offset. Left at 4, after the write, it would find no data
  // and drop the part.
  lseek(fd, 0, SEEK_SET);
  std::vector<FormFile> files{{"{\"a\":1}", -1, "", "request", "application/json"},
                              {"", -1, "/x/empty.bin", "empty", ""},
                              {"", fd, "/some/dir/pack.zip", "file", "application/zip"}};
  std::string type;
  auto body = MultipartBody(files, &type);
  close(fd);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
  // 30 is the length of the prefix checked above.
  std::string boundary = type.substr(30);
  EXPECT_EQ(*body,
            "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"request\"\r\n"
                "Content-Type: application/json\r\n\r\n{\"a\":1}\r\n--" +
                boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pack.zip\"\r\n"
                "Content-Type: application/zip\r\n\r\nPK\3\4\r\n--" +
                boundary + "--\r\n");
  EXPECT_EQ(files[0].fileBytes, "");  // moved into the body
}

// A file name comes from the user's disk: it must not end its header line or
// the quoted parameter that holds it.
TEST(FormBody, EscapesFileNamesSoThatNoneAddsAHeader) {
  struct Case {
    const char* path;
    const char* header;
  };
  // Only the text after the last slash is kept, then escaped: a"b\c.zip gains a backslash before
  // the quote and before the backslash, while CR and LF become %0D and %0A. A percent sign already
  // in the name passes unchanged.
  const Case cases[] = {
      {"/in/pkg\r\nX-Injected: yes\r\n\r\nFORGED.zip",
       "filename=\"pkg%0D%0AX-Injected: yes%0D%0A%0D%0AFORGED.zip\""},
      {"/in/a\"b\\c.zip", "filename=\"a\\\"b\\\\c.zip\""},
      {"/in/lone\rcr\nlf", "filename=\"lone%0Dcr%0Alf\""},
      {"/in/plain %41 name.zip", "filename=\"plain %41 name.zip\""},
  };
  for (const Case& c : cases) {
    std::vector<FormFile> files{{"PK", -1, c.path, "file", "application/zip"}};
    std::string type;
    auto body = MultipartBody(files, &type);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const std::string boundary = type.substr(30);
    EXPECT_EQ(*body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; " +
                         c.header + "\r\nContent-Type: application/zip\r\n\r\nPK\r\n--" + boundary +
                         "--\r\n")
        << c.path;
  }
}

}  // namespace
}  // namespace quorvel
