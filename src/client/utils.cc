#include "client/utils.h"

#include "client/json_writer.h"

namespace quorvel {

std::string QuoteForMessage(std::string_view text, size_t limit) {
  const bool clipped = text.size() > limit;
  if (clipped) {
    size_t cut = limit;
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    text = text.substr(0, cut);
  }
  std::string out;
  AppendJsonString(&out, text);
  if (clipped) {
    out.insert(out.size() - 1, "...");
  }
  return out;
}

}  // namespace quorvel
