/*
 * Builds and checks the identifiers used for invoices, sessions and taxpayers. The makers take the
 * date and the random bits from the caller, so equal arguments give equal numbers. The checkers
 * look at the text alone.
 */
#include "ksef_number.h"

#include <fmt/format.h>

namespace quorvel::sandbox {
namespace {

// CRC-8 with polynomial 0x07, initial value 0.
uint8_t Crc8(std::string_view data) {
  uint8_t crc = 0;
  for (char c : data) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) ? static_cast<uint8_t>(crc << 1 ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
  }
  return crc;
}

bool AllOf(std::string_view text, bool (*accept)(char)) {
  for (char c : text) {
    if (!accept(c)) {
      return false;
    }
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string MakeKsefNumber(std::string_view nip, int64_t year, int month, int day,
                           uint64_t random) {
  // The mask keeps the low 48 bits, which are exactly 12 hex digits; a larger value would widen
  // the field and break the shape.
  std::string number =
      fmt::format("{}-{:04}{:02}{:02}-{:012X}", nip, year, month, day, random & 0xFFFFFFFFFFFFull);
  // The check is computed from the text so far, dash excluded, before anything is appended.
  fmt::format_to(std::back_inserter(number), "-{:02X}", Crc8(number));
  return number;
}

bool IsKsefNumberShape(std::string_view text) {
  // The length is tested first, so the fixed positions after it are within the text.
  if (text.size() != 35 || text[10] != '-' || text[19] != '-' || text[32] != '-') {
    return false;
  }
  return AllOf(text.substr(0, 10), IsDigit) && AllOf(text.substr(11, 8), IsDigit) &&
         AllOf(text.substr(20, 12), IsUpperHex) && AllOf(text.substr(33, 2), IsUpperHex);
}

std::string MakeSessionId(int64_t year, int month, int day, uint64_t random_high,
                          uint64_t random_low) {
  // Bits 0 to 39 of `random_low` fill the third group and bits 40 to 47 the last one, which is
  // therefore random and not a checksum.
  return fmt::format("{:04}{:02}{:02}-SE-{:010X}-{:010X}-{:02X}", year, month, day,
                     random_high & 0xFFFFFFFFFFull, random_low & 0xFFFFFFFFFFull,
                     (random_low >> 40) & 0xFF);
}

bool IsValidNip(std::string_view nip) {
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  if (nip.size() != 10 || !AllOf(nip, IsDigit)) {
    return false;
  }
  int sum = 0;
  for (int i = 0; i < 9; ++i) {
    sum += kWeights[i] * (nip[i] - '0');
  }
  // For 5265877635 the weighted sum is 236, and 236 % 11 = 5 matches the last digit. A remainder
  // of 10 equals no digit, so such a number is refused.
  return sum % 11 == nip[9] - '0';
}

}  // namespace quorvel::sandbox
