#ifndef QUORVEL_CLIENT_QUOTE_TEXT_H_
#define QUORVEL_CLIENT_QUOTE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

/// U+FFFD, what an invalid UTF-8 byte reads as.
inline constexpr char32_t kReplacementChar = 0xFFFD;

/// Decodes the character starting at `text[pos]` into `*ch` and returns its
/// length in bytes. A byte that does not start a valid UTF-8 sequence (overlong
/// forms, surrogates and values past U+10FFFF included) reads as U+FFFD of
/// length 1. `pos` must be below `text.size()`.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t* ch);

/// Appends `ch` in UTF-8; surrogates and values past U+10FFFF as U+FFFD.
void AppendUtf8(std::string* out, char32_t ch);

/// `text` in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \",
/// the characters `printable` refuses as \xhh (below U+0080), \uhhhh or
/// \Uhhhhhhhh, and each byte of invalid UTF-8 as \xhh.
std::string QuoteText(std::string_view text, bool (*printable)(char32_t));

/// `text` quoted as above, every character printable but the control and
/// format characters (C0, DEL, C1, the soft hyphen, the zero-width and
/// direction marks, the line and paragraph separators, the byte-order mark).
std::string QuoteText(std::string_view text);

/// `text` in double quotes with JSON escapes, cut after `limit` bytes with
/// "..." so that an outside value can go into a message safely.
std::string QuoteForMessage(std::string_view text, size_t limit = 64);

/// `text` as it may be printed (a message, a trace line, a service's words):
/// every secret given to `MaskInPrintedText` shown as "[masked]", then every
/// control character (C0 but tab, DEL, C1) written as a visible escape, so
/// that it prints on one line and cannot drive the terminal. Other bytes,
/// invalid UTF-8 included, pass unchanged. Safe to call from any thread.
std::string EscapeControl(std::string_view text);

/// From now on `EscapeControl` masks `secret` (the API key, the part of a
/// key id after its colon, their HTTP Basic token) wherever it shows, as the
/// service may quote what it was sent. A secret shorter than
/// `kShortestMaskedSecret` bytes is left alone: masking it would blot out
/// ordinary words and hide little.
void MaskInPrintedText(std::string_view secret);

/// `text` with every secret given to `MaskInPrintedText` shown as
/// "[masked]", its control characters kept (for a JSON text, whose writer
/// escapes them).
std::string MaskSecrets(std::string_view text);

/// Forgets every secret given to `MaskInPrintedText` (for tests).
void ClearMaskedSecrets();

inline constexpr size_t kShortestMaskedSecret = 6;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_QUOTE_TEXT_H_
