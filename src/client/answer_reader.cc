#include "client/answer_reader.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "client/json_reader.h"
#include "client/quote_text.h"

namespace quorvel {
namespace {

// Bytes of a decoded answer handed on at a time.
constexpr size_t kInflateChunk = size_t{64} * 1024;

std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// The length a Content-Length value gives: digits, or a list of equal ones
// ("10, 10"). None for a value that is not one length.
std::optional<unsigned long long> ParseContentLength(std::string_view value) {
  std::optional<unsigned long long> length;
  while (true) {
    const size_t comma = std::min(value.find(','), value.size());
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (item.empty() || item.size() > 19 ||
        item.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const unsigned long long parsed = std::strtoull(std::string(item).c_str(), nullptr, 10);
    if (length && *length != parsed) {
      return std::nullopt;
    }
    length = parsed;
    if (comma == value.size()) {
      return length;
    }
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

// Decodes one gzip body as it arrives; knows whether the stream ended.
class AnswerReader::Gzip {
 public:
  Gzip() = default;
  ~Gzip() {
    if (started_) {
      inflateEnd(&stream_);
    }
  }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // Hands each decoded piece of `data` to `deliver` (which gives false to
  // stop). Fails on data that is not gzip; an empty message: `deliver` stopped.
  template <class Deliver>
  Status Feed(std::string_view data, Deliver&& deliver) {
    if (!started_) {
      // 16 + MAX_WBITS: a gzip header and trailer, nothing else.
      if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
      }
      started_ = true;
    }
    // One buffer per thread for every answer: zeroing a new one for each of
    // thousands of small answers costs more than decoding them. A piece is
    // handed on before the next is decoded into it.
    thread_local const std::unique_ptr<char[]> out(new char[kInflateChunk]);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0) {
      if (ended_) {
        // Another member follows the one that ended.
        if (inflateReset(&stream_) != Z_OK) {
          return Fail("gzip data of the answer cannot be decoded");
        }
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out.get());
      stream_.avail_out = static_cast<uInt>(kInflateChunk);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
      }
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        return Fail("gzip data of the answer cannot be decoded");
      }
      ended_ = result == Z_STREAM_END;
      const size_t produced = kInflateChunk - stream_.avail_out;
      if (produced > 0 && !deliver(std::string_view(out.get(), produced))) {
        return Fail("");
      }
      if (result == Z_BUF_ERROR && produced == 0) {
        break;  // needs more input
      }
    }
    return Ok();
  }

  // Whether what came so far is whole: nothing, or streams that ended.
  bool Whole() const { return !started_ || ended_; }

 private:
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
};

AnswerReader::AnswerReader(const HttpRequest& request, Limits limits)
    : request_(request), limits_(limits) {}

AnswerReader::~AnswerReader() = default;

void AnswerReader::NewAnswer() {
  response_.headers.clear();
  response_.body.clear();
  in_head_ = true;
  body_began_ = false;
  content_length_.reset();
  content_encoding_.clear();
  gzip_.reset();
  encoded_ = 0;
  decoded_ = 0;
}

bool AnswerReader::HeaderLine(std::string_view line) {
  if (!in_head_) {
    if (body_began_ || line.substr(0, 5) != "HTTP/") {
      return true;  // a trailer after the body: not part of the answer we read
    }
    // A new status line: an earlier answer (redirect, 1xx) is over. Only
    // here, at the start of a head: a header that looks like one is a header.
    NewAnswer();
    answered_ = true;
    size_t blank = line.find(' ');
    std::string_view status =
        blank == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(blank + 1));
    response_.status_code = std::atoi(std::string(status.substr(0, 3)).c_str());
    if (line.substr(0, 7) == "HTTP/1.") {
      response_.status = std::string(status);
    } else {
      response_.status =
          fmt::format("{} {}", response_.status_code, ReasonPhrase(response_.status_code));
    }
    return true;
  }
  if (line.empty()) {
    in_head_ = false;
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return true;
  }
  std::string_view name = TrimBlanks(line.substr(0, colon));
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Content-Length")) {
    const std::optional<unsigned long long> expected = ParseContentLength(value);
    if (!expected && value.find(',') != std::string_view::npos) {
      refused_ = fmt::format("answer with conflicting lengths ({})", QuoteText(value));
      return false;
    }
    if (expected && content_length_ && *content_length_ != *expected) {
      refused_ =
          fmt::format("answer with conflicting lengths ({} and {})", *content_length_, *expected);
      return false;
    }
    if (expected) {
      content_length_ = expected;
      if (!ToSink() && *expected <= limits_.max_buffered_body) {
        // With the room a JSON reader reads past the end of a text it reads
        // where it lies, so that the body can be read without a copy.
        response_.body.reserve(*expected + JsonDocument::kPadding);
      }
    }
  } else if (EqualsIgnoringCase(name, "Content-Encoding")) {
    if (!content_encoding_.empty()) {
      content_encoding_ += ", ";
    }
    content_encoding_ += value;
  }
  response_.headers.emplace_back(std::string(name), std::string(value));
  return true;
}

// Takes decoded bytes of the answer: into the success sink or into memory.
bool AnswerReader::Deliver(std::string_view data) {
  decoded_ += data.size();
  if (ToSink()) {
    // A body in memory has its own bound; one that goes to a file has this one.
    if (decoded_ > limits_.inflation_floor && decoded_ / kMaxInflation > encoded_) {
      refused_ = fmt::format("answer grows past {} times its size when decoded ({} bytes from {})",
                             kMaxInflation, decoded_, encoded_);
      return false;
    }
    response_.body_in_sink = true;
    Status written = request_.success_sink->Write(data);
    if (!written) {
      response_.sink_failure = std::move(written.error());
      return false;
    }
    return true;
  }
  if (response_.body.size() + data.size() > limits_.max_buffered_body) {
    too_large_ = true;
    return false;
  }
  response_.body.append(data);
  return true;
}

bool AnswerReader::Body(std::string_view data) {
  if (!body_began_) {
    body_began_ = true;
    in_head_ = false;
    if (EqualsIgnoringCase(content_encoding_, "gzip") ||
        EqualsIgnoringCase(content_encoding_, "x-gzip")) {
      gzip_ = std::make_unique<Gzip>();
    } else if (!content_encoding_.empty() && !EqualsIgnoringCase(content_encoding_, "identity")) {
      refused_ = fmt::format("answer in a content encoding not asked for ({})",
                             QuoteText(content_encoding_));
      return false;
    }
  }
  encoded_ += data.size();
  if (!gzip_) {
    return Deliver(data);
  }
  Status fed = gzip_->Feed(data, [&](std::string_view piece) { return Deliver(piece); });
  if (!fed && !fed.error().message.empty()) {
    refused_ = fed.error().message;
  }
  return fed.has_value();
}

void AnswerReader::Finish() {
  if (!refused_ && gzip_ && !gzip_->Whole()) {
    refused_ = "gzip data of the answer ends early";
  }
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace quorvel
