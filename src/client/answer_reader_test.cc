#include "client/answer_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace quorvel {
namespace {

using test::Gzip;

class CountingSink final : public BodySink {
 public:
  Status Write(std::string_view chunk) override {
    bytes += chunk.size();
    return Ok();
  }
  size_t bytes = 0;
};

// Feeds `lines` as heads, then `body` `step` bytes at a time.
void Read(AnswerReader& reader, const std::vector<std::string>& lines, const std::string& body,
          size_t step) {
  for (const std::string& line : lines) {
    ASSERT_TRUE(reader.HeaderLine(line)) << line;
  }
  for (size_t at = 0; at < body.size(); at += step) {
    if (!reader.Body(std::string_view(body).substr(at, step))) {
      return;
    }
  }
  reader.Finish();
}

// Interim answers and redirects come before the answer; their heads are
// forgotten, and a trailer after the body changes nothing.
TEST(AnswerReader, TheStatusIsTheFirstLineOfTheLastHead) {
  HttpRequest request;
  AnswerReader reader(request, {});
  Read(reader,
       {"HTTP/1.1 100 Continue", "", "HTTP/1.1 302 Found", "Location: /x", "", "HTTP/1.1 200 OK",
        "Content-Length: 4, 4", "HTTP/1.1 500 Server Error: cached", ""},
       "%PDF", 4);
  EXPECT_TRUE(reader.HeaderLine("HTTP/1.1 500 Server Error"));  // a trailer
  EXPECT_TRUE(reader.Answered());
  EXPECT_FALSE(reader.Refused().has_value()) << *reader.Refused();
  EXPECT_EQ(reader.Response().status_code, 200);
  EXPECT_EQ(reader.Response().status, "200 OK");
  ASSERT_EQ(reader.Response().headers.size(), 2u);
  EXPECT_EQ(reader.Response().headers[1].first, "HTTP/1.1 500 Server Error");
  EXPECT_EQ(reader.Response().body, "%PDF");
}

// However the compressed bytes are cut into pieces, the body decodes whole;
// cut short anywhere, it is refused.
TEST(AnswerReader, GzipIsWholeOrRefusedWhereverTheBytesBreak) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += std::to_string(i * 7919) + ",";
  }
  const std::string zipped = Gzip(text) + Gzip("!");
  const std::vector<std::string> head = {"HTTP/1.1 200 OK", "Content-Encoding: gzip", ""};
  for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, zipped.size()}) {
    HttpRequest request;
    AnswerReader reader(request, {});
    Read(reader, head, zipped, step);
    EXPECT_FALSE(reader.Refused().has_value()) << step << ": " << *reader.Refused();
    EXPECT_EQ(reader.Response().body, text + "!") << step;
  }
  for (size_t cut : {size_t{1}, size_t{10}, zipped.size() / 2, zipped.size() - 1}) {
    HttpRequest request;
    AnswerReader reader(request, {});
    Read(reader, head, zipped.substr(0, cut), 5);
    ASSERT_TRUE(reader.Refused().has_value()) << cut;
    EXPECT_EQ(*reader.Refused(), "gzip data of the answer ends early") << cut;
  }
}

// A body that goes to the sink stops within one decoded piece of its bound;
// one kept in memory has the bound of memory instead.
TEST(AnswerReader, InflationIsBoundedForTheSink) {
  const std::string bomb = Gzip(std::string(8 << 20, '\0'));
  const std::vector<std::string> head = {"HTTP/1.1 200 OK", "Content-Encoding: gzip", ""};
  CountingSink sink;
  HttpRequest request;
  request.success_sink = &sink;
  AnswerReader::Limits limits;
  limits.inflation_floor = 100'000;
  AnswerReader toSink(request, limits);
  Read(toSink, head, bomb, 1000);
  ASSERT_TRUE(toSink.Refused().has_value());
  EXPECT_LE(sink.bytes, std::max<size_t>(limits.inflation_floor, 100 * toSink.Encoded()));
  EXPECT_LT(toSink.Encoded(), bomb.size());

  HttpRequest inMemory;
  limits.max_buffered_body = size_t{16} << 20;
  AnswerReader buffered(inMemory, limits);
  Read(buffered, head, bomb, 1000);
  EXPECT_FALSE(buffered.Refused().has_value());
  EXPECT_EQ(buffered.Response().body.size(), size_t{8} << 20);
}

}  // namespace
}  // namespace quorvel
