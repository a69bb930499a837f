#include "client/url_escape.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PathEscape, KeepsOneSegment) {
  EXPECT_EQ(PathEscape("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(PathEscape("AZaz09-_.~$&+:=@"), "AZaz09-_.~$&+:=@");
  EXPECT_EQ(PathEscape(";,?#%\xc3\xb3"), "%3B%2C%3F%23%25%C3%B3");
}

TEST(Query, EncodesSortedAndReadsBack) {
  QueryValues values;
  ParseQueryInto("b=2&a=x+y&a=%26", &values);
  values["c"].push_back("ü");
  EXPECT_EQ(EncodeQuery(values), "a=x+y&a=%26&b=2&c=%C3%BC");
}

}  // namespace
}  // namespace quorvel
