// Amount texts: every finite double comes back from its text unchanged,
// whatever the decimal separator, and below 2^53 the text is the shortest
// one, as the standard conversion writes it in fixed notation.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/export/metadata_export.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) {
    return 0;
  }
  double value;
  std::memcpy(&value, data, sizeof value);
  const bool comma = size > sizeof(double) && (data[sizeof(double)] & 1) != 0;
  std::string text = quorvel::cli::formatFloat(comma ? U',' : U'.', value);
  if (value != value) {
    if (text != "NaN") {
      std::abort();
    }
    return 0;
  }
  if (text.find_first_of("eE") != std::string::npos) {
    std::abort();  // amounts are always in plain notation
  }
  if (comma) {
    if (text.find('.') != std::string::npos) {
      std::abort();
    }
    if (size_t point = text.find(','); point != std::string::npos) {
      text[point] = '.';
    }
  }
  if (text == "+Inf" || text == "-Inf") {
    text = text[0] == '+' ? "inf" : "-inf";
  }
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  if (*end != '\0' || back != value) {
    std::abort();
  }
  if (std::fabs(value) < 9007199254740992.0) {
    char shortest[400];
    const auto done =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::fixed);
    if (done.ec != std::errc() || text != std::string(shortest, done.ptr)) {
      std::abort();
    }
  }
  return 0;
}
