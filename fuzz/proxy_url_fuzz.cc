// The address parser that reads proxy settings. An address it accepts must
// read back from its own text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  quorvel::Result<quorvel::ParsedURL> parsed = quorvel::ParseURL(raw);
  (void)quorvel::RedactPassword(raw);
  if (!parsed) {
    return 0;
  }
  if (!quorvel::ParseURL(parsed->String())) {
    std::abort();
  }
  return 0;
}
