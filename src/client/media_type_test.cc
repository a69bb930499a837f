/*
 * Pins down which content types count as JSON or XML, and how request headers are chosen from a
 * list of types. The pattern table runs each type through both recognisers, so a wrong match on
 * either side shows.
 */
#include "client/media_type.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel {
namespace {

TEST(ContentTypes, JsonAndXmlPatterns) {
  struct Case {
    std::string_view type;
    bool json, xml;
  };
  // The semicolon case fails because a parameter can't continue a subtype: "b+json" comes after
  // the break.
  const Case cases[] = {
      {"application/json", true, false},
      {"APPLICATION/JSON; charset=utf-8", true, false},
      {"application/problem+json", true, false},
      {"application/vnd.api+json", true, false},
      {"text/json", true, false},
      {"application/jsonp", true, false},  // a match anywhere counts
      {"application/x; a=b+json", false, false},
      {"text/xml", false, true},
      {"application/soap+xml; charset=utf-8", false, true},
      {"text/html", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsJsonContentType(c.type), c.json) << c.type;
    EXPECT_EQ(IsXmlContentType(c.type), c.xml) << c.type;
  }
}

TEST(Headers, ContentTypeAndAcceptSelection) {
  constexpr std::string_view kDocs[] = {"text/html", "application/pdf", "application/json"};
  constexpr std::string_view kForm[] = {"multipart/form-data"};
  // JSON is second and in mixed case, yet it wins over the first type and comes back in lower
  // case.
  constexpr std::string_view kUpper[] = {"text/plain", "Application/JSON"};
  EXPECT_EQ(selectHeaderAccept(kDocs), "text/html,application/pdf,application/json");
  EXPECT_EQ(selectHeaderAccept({}), "");
  EXPECT_EQ(selectHeaderContentType({}), "");
  // Without JSON in the list, the first entry is taken as it stands.
  EXPECT_EQ(selectHeaderContentType(kForm), "multipart/form-data");
  EXPECT_EQ(selectHeaderContentType(kUpper), "application/json");
}

}  // namespace
}  // namespace quorvel
