/*
 * Sums signed decimal texts digit by digit, without binary floating point. Add() checks a text and
 * hands its digits to AddTo(), which adds them to one of two running magnitudes, one for positive
 * and one for negative addends. Signs meet only in Text(), which works on copies at a common
 * scale, subtracts the smaller from the larger and trims zeros, so more can be added afterwards.
 */
#include "cli/archive/decimal_sum.h"

#include <algorithm>

namespace quorvel::cli {
namespace {

// True for an empty text too, so Add() tests for missing digits itself.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// a - b for a >= b, both at the same scale, least significant digit first.
std::vector<uint8_t> Subtract(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The result is as long as a; digits of b past that length can only be zeros, since a >= b.
  std::vector<uint8_t> out(a.size(), 0);
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[i] - borrow - (i < b.size() ? b[i] : 0);
    borrow = d < 0 ? 1 : 0;
    out[i] = static_cast<uint8_t>(d + borrow * 10);
  }
  return out;
}

// -1, 0, 1 as a is smaller, equal or larger than b (same scale).
int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Starts at the most significant digit, so the first difference decides; a shorter number counts
  // as padded with zeros.
  for (size_t i = std::max(a.size(), b.size()); i-- > 0;) {
    const uint8_t x = i < a.size() ? a[i] : 0;
    const uint8_t y = i < b.size() ? b[i] : 0;
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

// Zeros go in at the front, where the least significant digits are: 12.5 as 5,2,1 at scale 1
// becomes 0,5,2,1 at scale 2. A scale is never lowered, which would lose digits.
void Rescale(std::vector<uint8_t>& digits, size_t& scale, size_t to) {
  if (to > scale) {
    digits.insert(digits.begin(), to - scale, 0);
    scale = to;
  }
}

}  // namespace

void DecimalSum::AddTo(Magnitude& sum, std::string_view whole, std::string_view fraction) {
  // Makes sum.scale at least fraction.size(), so the subtraction below can't wrap around.
  Rescale(sum.digits, sum.scale, fraction.size());
  // The addend at the sum's scale, least significant digit first.
  std::vector<uint8_t> addend(sum.scale - fraction.size(), 0);
  for (size_t i = fraction.size(); i-- > 0;) {
    addend.push_back(static_cast<uint8_t>(fraction[i] - '0'));
  }
  for (size_t i = whole.size(); i-- > 0;) {
    addend.push_back(static_cast<uint8_t>(whole[i] - '0'));
  }
  if (sum.digits.size() < addend.size()) {
    sum.digits.resize(addend.size(), 0);
  }
  int carry = 0;
  for (size_t i = 0; i < sum.digits.size(); ++i) {
    const int d = sum.digits[i] + (i < addend.size() ? addend[i] : 0) + carry;
    sum.digits[i] = static_cast<uint8_t>(d % 10);
    carry = d / 10;
    // Past the addend and with no carry, the remaining digits stay as they are.
    if (carry == 0 && i >= addend.size()) {
      break;
    }
  }
  // 99.99 + 0.01 turns four nines into zeros and pushes a 1: 10000 at scale 2.
  if (carry > 0) {
    sum.digits.push_back(static_cast<uint8_t>(carry));
  }
}

bool DecimalSum::Add(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Everything is checked before AddTo() runs, so a refused text changes neither magnitude. A
  // second point ends up in the fraction and fails the digit test.
  if (whole.empty() || !AllDigits(whole) || !AllDigits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return false;
  }
  AddTo(negative ? negative_ : positive_, whole, fraction);
  return true;
}

std::string DecimalSum::Text() const {
  Magnitude a = positive_;
  Magnitude b = negative_;
  const size_t scale = std::max(a.scale, b.scale);
  Rescale(a.digits, a.scale, scale);
  Rescale(b.digits, b.scale, scale);
  const int order = Compare(a.digits, b.digits);
  const bool negative = order < 0;
  std::vector<uint8_t> digits =
      negative ? Subtract(b.digits, a.digits) : Subtract(a.digits, b.digits);
  // Leaves at least one digit before the point, so an empty sum gives "0".
  digits.resize(std::max(digits.size(), scale + 1), 0);
  size_t low = 0;  // trailing zeros after the point go
  while (low < scale && digits[low] == 0) {
    ++low;
  }
  size_t high = digits.size();
  while (high > scale + 1 && digits[high - 1] == 0) {
    --high;
  }
  std::string text = negative ? "-" : "";
  for (size_t i = high; i-- > scale;) {
    text += static_cast<char>('0' + digits[i]);
  }
  if (low < scale) {
    text += '.';
    for (size_t i = scale; i-- > low;) {
      text += static_cast<char>('0' + digits[i]);
    }
  }
  return text;
}

}  // namespace quorvel::cli
