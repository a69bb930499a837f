/*
 * Feeds the credential check whole headers, built with the client's own Base64 encoder, and
 * compares only its yes or no.
 */
#include "basic_auth.h"

#include <gtest/gtest.h>

#include "client/base64.h"

namespace quorvel::sandbox {
namespace {

// The wrong keys cover a changed letter, one character too many and one too few, since a prefix
// must not pass.
TEST(BasicAuthTest, AcceptsOnlyTheConfiguredPair) {
  const std::string good = "Basic " + Base64Encode("id:secret");
  const struct {
    std::string header;
    bool accepted;
  } kCases[] = {
      {good, true},
      {"basic " + Base64Encode("id:secret"), true},  // the scheme ignores case
      {"", false},
      {"Basic", false},
      {"Basic ", false},
      {"Bearer " + Base64Encode("id:secret"), false},
      {"Basic " + Base64Encode("id:Secret"), false},
      {"Basic " + Base64Encode("id:secret2"), false},
      {"Basic " + Base64Encode("id:secre"), false},
      {"Basic " + Base64Encode("Id:secret"), false},
      {"Basic " + Base64Encode("idsecret"), false},
      {"Basic " + Base64Encode(":secret"), false},
      {"Basic not*base64", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CheckBasicAuth(c.header, "id", "secret"), c.accepted) << c.header;
  }
}

TEST(BasicAuthTest, KeyMayContainColons) {
  EXPECT_TRUE(CheckBasicAuth("Basic " + Base64Encode("id:a:b"), "id", "a:b"));
  // The same header fails for the id "id:a", because the decoded text splits at its first colon
  // into "id" and "a:b".
  EXPECT_FALSE(CheckBasicAuth("Basic " + Base64Encode("id:a:b"), "id:a", "b"));
}

}  // namespace
}  // namespace quorvel::sandbox
