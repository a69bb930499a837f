/*
 * Appends the parts of a multipart body to the caller's string, and can cut the last one off
 * again. CreatePart, Write and Close must come in that order, and the string must outlive the
 * writer, which keeps only a pointer.
 */
#include "client/multipart.h"

#include <algorithm>
#include <random>

namespace quorvel {
namespace {

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string boundary(60, '0');
  // One draw gives eight digits, four bits each. 60 is not a multiple of 8, so the eighth round
  // starts at 56 and std::min stops it after four digits.
  for (size_t i = 0; i < boundary.size(); i += 8) {
    unsigned int bits = device();
    for (size_t k = i; k < std::min(i + 8, boundary.size()); ++k, bits >>= 4) {
      boundary[k] = kHex[bits & 15];
    }
  }
  return boundary;
}

}  // namespace

MultipartWriter::MultipartWriter(std::string* out) : MultipartWriter(out, RandomBoundary()) {}

MultipartWriter::MultipartWriter(std::string* out, std::string boundary)
    : out_(out), boundary_(std::move(boundary)) {}

std::string MultipartWriter::FormDataContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

size_t MultipartWriter::CreatePart(std::vector<std::pair<std::string, std::string>> headers) {
  // Taken before the delimiter, so DiscardPart also removes the line break in front of it.
  const size_t start = out_->size();
  out_->append(has_part_ ? "\r\n--" : "--").append(boundary_).append("\r\n");
  has_part_ = true;
  // The stable sort keeps headers of the same name in the order given.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : headers) {
    out_->append(name).append(": ").append(value).append("\r\n");
  }
  // The empty line ends the headers; what Write appends next is data.
  out_->append("\r\n");
  return start;
}

void MultipartWriter::DiscardPart(size_t start) {
  out_->resize(start);
  has_part_ = start > 0;  // the output holds earlier parts exactly when the part did not begin it
}

void MultipartWriter::Close() { out_->append("\r\n--").append(boundary_).append("--\r\n"); }

}  // namespace quorvel
