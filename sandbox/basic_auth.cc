/*
 * Checks an Authorization header by cutting off the scheme, decoding the rest and comparing both
 * halves with the expected pair.
 */
#include "basic_auth.h"

#include <string>

#include "client/base64.h"

namespace quorvel::sandbox {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  // A length mismatch is recorded up front because the loop alone would miss it: "secre" matches
  // every byte it has of "secret".
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  }
  return diff == 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CheckBasicAuth(std::string_view header, std::string_view key_id, std::string_view key) {
  constexpr std::string_view kScheme = "basic";
  // The size test comes first, so a bare "Basic" of five characters is refused before index 5 is
  // read.
  if (header.size() <= kScheme.size() || !EqualsIgnoringCase(header.substr(0, 5), kScheme) ||
      header[kScheme.size()] != ' ') {
    return false;
  }
  std::string_view encoded = header.substr(kScheme.size() + 1);
  while (!encoded.empty() && encoded.front() == ' ') {
    encoded.remove_prefix(1);
  }
  while (!encoded.empty() && encoded.back() == ' ') {
    encoded.remove_suffix(1);
  }
  auto decoded = Base64Decode(encoded);
  if (!decoded) {
    return false;
  }
  // The first colon ends the id, so a key may hold colons but an id cannot.
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) {
    return false;
  }
  // Both halves are compared before the results are joined, so a wrong id does not skip the key.
  const bool id_ok = SameText(std::string_view(*decoded).substr(0, colon), key_id);
  const bool key_ok = SameText(std::string_view(*decoded).substr(colon + 1), key);
  return id_ok && key_ok;
}

}  // namespace quorvel::sandbox
