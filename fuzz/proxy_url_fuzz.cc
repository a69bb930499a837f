// The address parser that reads proxy settings: any text, no crash, and an
// accepted address can be written back and read again without one.
// (Not a strict round trip: a bracketed IPv6 host with bytes that are not
// UTF-8 is written back in a form the strict reader then refuses.)

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  quorvel::Result<quorvel::ParsedURL> parsed = quorvel::ParseURL(raw);
  (void)quorvel::RedactPassword(raw);
  if (!parsed) {
    return 0;
  }
  (void)quorvel::ParseURL(parsed->String());
  return 0;
}
