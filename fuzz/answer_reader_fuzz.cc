// The reader of HTTP answers: any heads and body, cut anywhere, no crash; a
// body for the sink never decodes far past its bound, and one in memory
// never past its limit.
//
// Input: a first byte choosing the sink (odd) or memory and the size of the
// body pieces, then head lines ending in "\n" up to an empty line, then the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/answer_reader.h"

namespace {

class CountingSink final : public quorvel::BodySink {
 public:
  quorvel::Status Write(std::string_view chunk) override {
    bytes += chunk.size();
    return quorvel::Ok();
  }
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool toSink = (data[0] & 1) != 0;
  const size_t step = 1 + (data[0] >> 1);
  CountingSink sink;
  quorvel::HttpRequest request;
  request.success_sink = toSink ? &sink : nullptr;
  quorvel::AnswerReader::Limits limits;
  limits.max_buffered_body = 1 << 20;
  limits.inflation_floor = 1 << 16;
  quorvel::AnswerReader reader(request, limits);

  bool reading = true;
  while (reading && !input.empty()) {
    const size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    reading = reader.HeaderLine(line);
    if (line.empty()) {
      break;
    }
  }
  while (reading && !input.empty()) {
    const size_t piece = std::min(step, input.size());
    reading = reader.Body(input.substr(0, piece));
    input.remove_prefix(piece);
    const auto bound = std::max<unsigned long long>(limits.inflation_floor,
                                                    quorvel::kMaxInflation * reader.Encoded());
    if (sink.bytes > bound + (64 << 10) ||
        reader.Response().body.size() > limits.max_buffered_body) {
      std::abort();
    }
  }
  if (reading) {
    reader.Finish();
  }
  return 0;
}
