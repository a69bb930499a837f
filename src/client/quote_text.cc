/*
 * Makes text fit for messages, traces and quoted output, and holds the UTF-8 coding this rests on.
 * `EscapeControl` first masks registered secrets and then escapes control characters, while
 * `QuoteText` decodes character by character and escapes what its predicate refuses. The secrets
 * form one list for the whole process, guarded by a mutex and kept longest first. Masking sees
 * only secrets registered before the call.
 */
#include "client/quote_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "client/json_writer.h"

namespace quorvel {
namespace {

// Writes exactly `digits` digits, highest first, and drops higher bits. For 0x2028 and 4 digits
// the shifts 12, 8, 4 and 0 give "2028".
void AppendHex(std::string* out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(kHex[(value >> shift) & 0xF]);
  }
}

// Works by exclusion: a code point outside the listed ranges counts as printable, even an
// unassigned one.
bool IsPrintableRune(char32_t r) {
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
  // U+0080 to U+009F are coded as C2 80 to C2 9F. A lone 9B byte is invalid UTF-8 and gives 0, so
  // it passes unchanged.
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
    // The last byte is the code point itself in both cases: for C2 9B it is 0x9B, because the lead
    // byte C2 adds only the bit already set in the second byte.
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
  // A local static is built on first use, and the language makes that safe when several threads
  // arrive together.
  static Secrets secrets;
  return secrets;
}

// `text` with every registered secret replaced by kMask, or nothing when no
// secret shows in it (the common case, without a copy).
bool MaskSecrets(std::string_view text, std::string* masked) {
  Secrets& secrets = MaskedSecrets();
  // Held for the whole scan, as the loop refers to strings inside the shared list.
  const std::lock_guard lock(secrets.mutex);
  bool found = false;
  for (const std::string& secret : secrets.texts) {
    // After the first hit, later secrets are searched in the text already masked, so that all
    // replacements add up.
    const std::string_view from = found ? std::string_view(*masked) : text;
    size_t at = from.find(secret);
    if (at == std::string_view::npos) {
      continue;
    }
    // A separate string is needed because `from` may be a view of `*masked`, which must stay
    // intact until the copy is done.
    std::string out;
    size_t done = 0;
    for (; at != std::string_view::npos; at = from.find(secret, done)) {
      out.append(from, done, at - done);
      out += kMask;
      // The search goes on behind the replaced secret. In "Secret-1Secret-1" the hits are at 0 and
      // 8, giving "[masked][masked]".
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
  // This also keeps out the empty string, which would match everywhere without moving the search
  // in `MaskSecrets` forward.
  if (secret.size() < kShortestMaskedSecret) {
    return;
  }
  Secrets& secrets = MaskedSecrets();
  const std::lock_guard lock(secrets.mutex);
  if (std::find(secrets.texts.begin(), secrets.texts.end(), secret) != secrets.texts.end()) {
    return;
  }
  secrets.texts.emplace_back(secret);
  // With "Secret-1-longer" (15 bytes) ahead of "Secret-1" (8), the longer is masked whole and no
  // "-longer" remains.
  std::stable_sort(secrets.texts.begin(), secrets.texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void ClearMaskedSecrets() {
  Secrets& secrets = MaskedSecrets();
  const std::lock_guard lock(secrets.mutex);
  secrets.texts.clear();
}

std::string MaskSecrets(std::string_view text) {
  std::string masked;
  return MaskSecrets(text, &masked) ? masked : std::string(text);
}

std::string EscapeControl(std::string_view text) {
  std::string masked;
  // Masking comes first because escaping would change a secret that holds a control character, and
  // it would no longer match.
  if (MaskSecrets(text, &masked)) {
    return EscapeControlOnly(masked);
  }
  return EscapeControlOnly(text);
}

size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* ch) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    *ch = b0;
    return 1;
  }
  // Tests the length before reading, so a sequence cut off by the end of the text is refused
  // without reading past it.
  const auto cont = [&](size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    *ch = (char32_t{b0} & 0x1F) << 6 | (byte(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t c =
        (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    // Refuses overlong forms and surrogates. E2 80 A8 gives 0x2028 and passes; ED A0 80 gives
    // 0xD800 and falls through to the replacement.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      *ch = c;
      return 3;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (char32_t{b0} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
                       (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      *ch = c;
      return 4;
    }
  }
  *ch = kReplacementChar;
  // Advancing a single byte lets the caller pick up again at the next valid character.
  return 1;
}

// The value's size picks one to four bytes. U+00F3 takes two: 0xC0 | 3 is C3, and 0x80 | 0x33 is
// B3.
void AppendUtf8(std::string* out, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ch = kReplacementChar;
  }
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

std::string QuoteText(std::string_view text, bool (*printable)(char32_t)) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    // The width tells a bad byte from a real U+FFFD in the text, which is three bytes long and
    // goes on to `printable`.
    if (ch == kReplacementChar && width == 1) {
      out += "\\x";
      AppendHex(&out, static_cast<unsigned char>(text[pos]), 2);
    } else if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(ch));
    } else if (printable(ch)) {
      out.append(text.substr(pos, width));
    } else {
      switch (ch) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (ch < ' ' || ch == 0x7F) {
            out += "\\x";
            AppendHex(&out, ch, 2);
          } else if (ch < 0x10000) {
            out += "\\u";
            AppendHex(&out, ch, 4);
          } else {
            out += "\\U";
            AppendHex(&out, ch, 8);
          }
      }
    }
    pos += width;
  }
  out.push_back('"');
  return out;
}

std::string QuoteText(std::string_view text) { return QuoteText(text, IsPrintableRune); }

// `limit` counts bytes of the input before escaping, so the result can be longer. With limit 3,
// "zażółć" would be cut inside the third letter; the cut moves back to 2 and gives "za..." in
// quotes.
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
    // Goes in front of the closing quote, so the dots stand inside the quoted text.
    out.insert(out.size() - 1, "...");
  }
  return out;
}

}  // namespace quorvel
