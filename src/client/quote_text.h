#ifndef QUORVEL_CLIENT_QUOTE_TEXT_H_
#define QUORVEL_CLIENT_QUOTE_TEXT_H_

#include <string>
#include <string_view>

namespace quorvel {

/// `text` in double quotes with backslash escapes for quotes, backslashes,
/// control characters and bytes that are not UTF-8.
std::string QuoteText(std::string_view text);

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

/// Forgets every secret given to `MaskInPrintedText` (for tests).
void ClearMaskedSecrets();

inline constexpr size_t kShortestMaskedSecret = 6;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_QUOTE_TEXT_H_
