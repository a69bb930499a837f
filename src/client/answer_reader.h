#ifndef QUORVEL_CLIENT_ANSWER_READER_H_
#define QUORVEL_CLIENT_ANSWER_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/http_transport.h"

namespace quorvel {

/// How far a gzip answer that goes to a success sink may grow when decoded:
/// past `kInflationFloor` bytes it may not be more than `kMaxInflation` times
/// the bytes that came.
inline constexpr size_t kMaxInflation = 100;
inline constexpr size_t kInflationFloor = size_t{16} << 20;

/// Reads the answer to one request as an HTTP client hands it over: the lines
/// of each head (a redirect's and an interim answer's too), then the bytes of
/// the body as they came over the wire. Only the first line of a head is a
/// status line; a header that looks like one is a header. A body in gzip is
/// decoded here and must end where its stream ends; one that goes to the
/// success sink may not grow past `kMaxInflation` times its size (beyond
/// `inflation_floor`), one kept in memory not past `max_buffered_body`. An
/// answer with two different lengths, or in a content coding other than gzip,
/// is refused.
class AnswerReader {
 public:
  struct Limits {
    size_t max_buffered_body = size_t{32} << 20;
    size_t inflation_floor = kInflationFloor;
  };

  /// `request` gives the success sink, if any; it outlives the reader.
  AnswerReader(const HttpRequest& request, Limits limits);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  /// One line of a head without its line end. False: the answer is refused
  /// (see `Refused`); read no more.
  bool HeaderLine(std::string_view line);
  /// Bytes of the body as they came. False: stop reading; `Refused`,
  /// `TooLarge` or the response's `sink_failure` says why.
  bool Body(std::string_view data);
  /// The transfer ended without a fault of its own: is what came whole?
  void Finish();

  HttpResponse& Response() { return response_; }
  /// Whether any status line came: the request reached something that answered.
  bool Answered() const { return answered_; }
  /// Whether a body kept in memory went past `max_buffered_body`.
  bool TooLarge() const { return too_large_; }
  /// Why the answer was refused for what it holds.
  const std::optional<std::string>& Refused() const { return refused_; }
  /// The bytes of the current answer's body as they came.
  unsigned long long Encoded() const { return encoded_; }

 private:
  class Gzip;

  bool ToSink() const { return request_.success_sink != nullptr && response_.status_code < 300; }
  void NewAnswer();
  bool Deliver(std::string_view data);

  const HttpRequest& request_;
  Limits limits_;
  HttpResponse response_;
  bool answered_ = false;
  bool in_head_ = false;  // between a status line and the blank line that ends its head
  bool body_began_ = false;
  bool too_large_ = false;
  std::optional<unsigned long long> content_length_;
  std::string content_encoding_;
  std::unique_ptr<Gzip> gzip_;
  unsigned long long encoded_ = 0;
  unsigned long long decoded_ = 0;
  std::optional<std::string> refused_;
};

/// `text` without the blanks and tabs at its ends, as header values are read.
std::string_view TrimBlanks(std::string_view text);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_ANSWER_READER_H_
