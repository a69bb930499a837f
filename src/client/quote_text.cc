#include "client/quote_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

namespace quorvel {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; gives -1 for a byte that starts none.
int32_t DecodeRune(std::string_view s, size_t i, size_t* length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  *length = 1;
  if (c < 0x80) {
    return c;
  }
  size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (n == 0 || c > 0xf4 || i + n > s.size()) {
    return -1;
  }
  int32_t rune = c & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      return -1;
    }
    rune = rune << 6 | (byte(i + k) & 0x3f);
  }
  static constexpr int32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (rune < kMinimum[n] || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) {
    return -1;
  }
  *length = n;
  return rune;
}

bool IsPrintableRune(int32_t r) {
  if (r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || r == 0xad) {
    return false;
  }
  return !(r == 0x2028 || r == 0x2029 || (r >= 0x200b && r <= 0x200f) ||
           (r >= 0x202a && r <= 0x202e) || (r >= 0x2060 && r <= 0x2064) || r == 0xfeff ||
           (r >= 0xfff9 && r <= 0xfffb));
}

// The length of the control character at `text[i]` (1 for C0 and DEL, 2 for
// a C1 code point in UTF-8), or 0 when there is none.
size_t ControlLength(std::string_view text, size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
    return 1;
  }
  if (byte == 0xc2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9f) {
      return 2;
    }
  }
  return 0;
}

void AppendEscape(std::string& out, char32_t code) {
  switch (code) {
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (code < 0x80) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(code));
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(code));
  }
}

std::string EscapeControlOnly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t plain = 0;  // start of the run of bytes not yet copied
  for (size_t i = 0; i < text.size();) {
    const size_t length = ControlLength(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    out.append(text, plain, i - plain);
    const auto byte = static_cast<unsigned char>(text[i + length - 1]);
    AppendEscape(out, length == 1 ? byte : static_cast<char32_t>(byte));
    i += length;
    plain = i;
  }
  out.append(text, plain, text.size() - plain);
  return out;
}

constexpr std::string_view kMask = "[masked]";

struct Secrets {
  std::mutex mutex;
  std::vector<std::string> texts;  // longest first, so that no shorter one cuts a longer
};

Secrets& MaskedSecrets() {
  static Secrets secrets;
  return secrets;
}

// `text` with every registered secret replaced by kMask, or nothing when no
// secret shows in it (the common case, without a copy).
bool MaskSecrets(std::string_view text, std::string* masked) {
  Secrets& secrets = MaskedSecrets();
  const std::lock_guard lock(secrets.mutex);
  bool found = false;
  for (const std::string& secret : secrets.texts) {
    const std::string_view from = found ? std::string_view(*masked) : text;
    size_t at = from.find(secret);
    if (at == std::string_view::npos) {
      continue;
    }
    std::string out;
    size_t done = 0;
    for (; at != std::string_view::npos; at = from.find(secret, done)) {
      out.append(from, done, at - done);
      out += kMask;
      done = at + secret.size();
    }
    out.append(from, done, from.size() - done);
    *masked = std::move(out);
    found = true;
  }
  return found;
}

}  // namespace

void MaskInPrintedText(std::string_view secret) {
  if (secret.size() < kShortestMaskedSecret) {
    return;
  }
  Secrets& secrets = MaskedSecrets();
  const std::lock_guard lock(secrets.mutex);
  if (std::find(secrets.texts.begin(), secrets.texts.end(), secret) != secrets.texts.end()) {
    return;
  }
  secrets.texts.emplace_back(secret);
  std::stable_sort(secrets.texts.begin(), secrets.texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void ClearMaskedSecrets() {
  Secrets& secrets = MaskedSecrets();
  const std::lock_guard lock(secrets.mutex);
  secrets.texts.clear();
}

std::string EscapeControl(std::string_view text) {
  std::string masked;
  if (MaskSecrets(text, &masked)) {
    return EscapeControlOnly(masked);
  }
  return EscapeControlOnly(text);
}

std::string QuoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    int32_t rune = DecodeRune(text, i, &length);
    if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune >= 0 && IsPrintableRune(rune)) {
      out.append(text.substr(i, length));
    } else if (rune == '\a' || rune == '\b' || rune == '\f' || rune == '\n' || rune == '\r' ||
               rune == '\t' || rune == '\v') {
      static constexpr std::string_view kLetters = "abtnvfr";
      out += '\\';
      out += kLetters[rune - '\a'];
    } else if (rune < 0x80) {  // a control byte, or a byte that starts no UTF-8 sequence
      unsigned char byte = text[i];
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += rune < 0x10000 ? fmt::format("\\u{:04x}", rune) : fmt::format("\\U{:08x}", rune);
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace quorvel
