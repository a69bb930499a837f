#ifndef QUORVEL_CLI_ARCHIVE_DECIMAL_SUM_H_
#define QUORVEL_CLI_ARCHIVE_DECIMAL_SUM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

/// An exact sum of decimal texts such as "0.1", "-12.05" or "1500": the
/// digits are added as digits, so 0.1 + 0.2 is 0.3. Any number of digits.
class DecimalSum {
 public:
  /// Adds a plain decimal text ("-"? digits ("." digits)?); false, and
  /// nothing added, for any other text.
  bool Add(std::string_view text);
  /// The sum in the same form, without trailing zeros after the point
  /// (and without the point when nothing follows it): "0", "0.3", "-7.5".
  std::string Text() const;

 private:
  // |value| = digits (least significant first) / 10^scale, kept apart by
  // sign so that each addition is a plain digit addition.
  struct Magnitude {
    std::vector<uint8_t> digits;
    size_t scale = 0;
  };
  static void AddTo(Magnitude& sum, std::string_view whole, std::string_view fraction);
  Magnitude positive_;
  Magnitude negative_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_ARCHIVE_DECIMAL_SUM_H_
