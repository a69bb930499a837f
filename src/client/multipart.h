#ifndef QUORVEL_CLIENT_MULTIPART_H_
#define QUORVEL_CLIENT_MULTIPART_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// Writes a multipart/form-data body into a string that it fills from empty:
/// parts are opened with their headers, then their data is appended, then
/// `Close` ends the body.
class MultipartWriter {
 public:
  /// A writer with a random boundary of 60 hex digits.
  explicit MultipartWriter(std::string* out);
  MultipartWriter(std::string* out, std::string boundary);

  const std::string& Boundary() const { return boundary_; }
  /// "multipart/form-data; boundary=<boundary>"
  std::string FormDataContentType() const;

  /// Starts a part; its headers go out sorted by name, as a MIME writer does.
  /// Gives where the part begins in the output, for `DiscardPart`.
  size_t CreatePart(std::vector<std::pair<std::string, std::string>> headers);
  /// Takes back the last part, begun at `start`, as if it had never been made.
  void DiscardPart(size_t start);
  /// Data of the open part.
  void Write(std::string_view bytes) { out_->append(bytes); }
  void Close();

 private:
  std::string* out_;
  std::string boundary_;
  bool has_part_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MULTIPART_H_
