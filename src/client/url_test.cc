#include "client/url.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ParseURL, SplitsAddresses) {
  struct Case {
    std::string_view raw;
    std::string scheme, opaque, user, password, host, path, query;
  };
  const Case cases[] = {
      {"http://proxy.local:3128", "http", "", "", "", "proxy.local:3128", "", ""},
      {"HTTPS://user:p%40ss@proxy:8080/x?y=1", "https", "", "user", "p@ss", "proxy:8080", "/x",
       "y=1"},
      {"host:8080", "host", "8080", "", "", "", "", ""},
      {"socks5://[::1]:1080", "socks5", "", "", "", "[::1]:1080", "", ""},
      {"/relative/path", "", "", "", "", "", "/relative/path", ""},
      {"http://h/a%2Fb", "http", "", "", "", "h", "/a/b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto url = ParseURL(c.raw);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->Scheme, c.scheme);
    EXPECT_EQ(url->Opaque, c.opaque);
    EXPECT_EQ(url->Username, c.user);
    EXPECT_EQ(url->Password, c.password);
    EXPECT_EQ(url->Host, c.host);
    EXPECT_EQ(url->Path, c.path);
    EXPECT_EQ(url->RawQuery, c.query);
  }
}

TEST(ParseURL, RefusesWithTheReasonAndTheQuotedText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"127.0.0.1:8080",
       R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
      {" http://proxy:8080",
       R"(parse " http://proxy:8080": first path segment in URL cannot contain colon)"},
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"http://proxy:80a", R"(parse "http://proxy:80a": invalid port ":80a" after host)"},
      {"http://pro xy:8080", R"(parse "http://pro xy:8080": invalid character " " in host name)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h\n", R"(parse "http://h\n": net/url: invalid control character in URL)"},
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      // The password never shows in a message.
      {"http://u:secret@pro xy",
       R"(parse "http://u:xxxxx@pro xy": invalid character " " in host name)"},
  };
  for (const auto& [raw, message] : cases) {
    auto url = ParseURL(raw);
    ASSERT_FALSE(url.has_value()) << raw;
    EXPECT_EQ(url.error().message, message);
  }
}

TEST(ParseURL, StringGivesTheAddressBack) {
  for (std::string_view raw : {"https://api.example:8443/api/box/upload/invoice/a%2Fb%20c",
                               "http://u:p@h:1/x?q=1#frag", "mailto:someone", "http:/path"}) {
    auto url = ParseURL(raw);
    ASSERT_TRUE(url.has_value()) << raw;
    EXPECT_EQ(url->String(), raw);
  }
}

}  // namespace
}  // namespace quorvel
