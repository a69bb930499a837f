#ifndef QUORVEL_SANDBOX_KSEF_NUMBER_H_
#define QUORVEL_SANDBOX_KSEF_NUMBER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::sandbox {

/// A KSeF number: the seller's NIP, the date as yyyymmdd, 12 upper-case hex
/// digits from `random`, and a CRC-8 check of all that as 2 hex digits.
std::string MakeKsefNumber(std::string_view nip, int64_t year, int month, int day, uint64_t random);

/// Whether `text` has the KSeF number shape: 10 digits, 8 digits, 12 and 2
/// upper-case hex digits, joined by dashes.
bool IsKsefNumberShape(std::string_view text);

/// A session reference number: yyyymmdd-SE-, then 10, 10 and 2 hex digits.
std::string MakeSessionId(int64_t year, int month, int day, uint64_t random_high,
                          uint64_t random_low);

/// Whether `nip` is ten digits with a correct check digit.
bool IsValidNip(std::string_view nip);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_KSEF_NUMBER_H_
