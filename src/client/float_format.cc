#include "client/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace quorvel {
namespace {

// Shortest round-trip digits of |value| and the decimal exponent of the first one:
// |value| = d0.d1d2... x 10^exponent.
struct Digits {
  // A double needs at most 17 digits here, and no terminator is stored.
  char buf[32];
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

Digits Decompose(double value) {
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view text(sci, static_cast<size_t>(res.ptr - sci));
  Digits d;
  size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') {
      d.buf[d.count++] = text[i];
    }
  }
  // The exponent as to_chars writes it: 'e', a sign, two or more digits.
  const bool negativeExponent = i + 1 < text.size() && text[i + 1] == '-';
  for (i += 2; i < text.size(); ++i) {
    d.exponent = d.exponent * 10 + (text[i] - '0');
  }
  if (negativeExponent) {
    d.exponent = -d.exponent;
  }
  return d;
}

void AppendPlain(std::string* out, const Digits& d) {
  if (d.negative) {
    out->push_back('-');
  }
  const int n = d.count;
  const int e = d.exponent;
  if (e >= n - 1) {
    out->append(d.buf, static_cast<size_t>(n));
    out->append(static_cast<size_t>(e - (n - 1)), '0');
  } else if (e >= 0) {
    out->append(d.buf, static_cast<size_t>(e) + 1);
    out->push_back('.');
    out->append(d.buf + e + 1, static_cast<size_t>(n - e - 1));
  } else {
    // 1.5e-7 has e = -7, so six zeros come before "15".
    out->append("0.");
    out->append(static_cast<size_t>(-e - 1), '0');
    out->append(d.buf, static_cast<size_t>(n));
  }
}

// Amounts mostly hold whole cents, and their shortest text is then the cents
// themselves: below 2^46 a float64's spacing is under 0.01, so no other
// multiple of 0.01 reads back to the same value, and every text with fewer
// digits is such a multiple. Appends that text and says so, or appends
// nothing for any other value (zero too, for its sign).
bool AppendCents(std::string* out, double value) {
  constexpr double kLimit = 70368744177664.0;  // 2^46
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0 && magnitude < kLimit)) {
    return false;
  }
  // The nearest whole number of cents, or at worst its neighbour, which the
  // check below refuses like any value that is not whole cents.
  const auto cents =
      static_cast<uint64_t>(magnitude * 100 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
  if (static_cast<double>(cents) / 100 != magnitude) {
    return false;
  }
  char text[24];
  char* end = text;
  if (value < 0) {
    *end++ = '-';
  }
  end = std::to_chars(end, text + sizeof text, cents / 100).ptr;
  const auto fraction = static_cast<unsigned>(cents % 100);
  if (fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) {
      *end++ = static_cast<char>('0' + fraction % 10);
    }
  }
  out->append(text, end);
  return true;
}

}  // namespace

void AppendPlainFloat(std::string* out, double value) {
  if (!AppendCents(out, value)) {
    AppendPlain(out, Decompose(value));
  }
}

void AppendJsonFloat(std::string* out, double value) {
  if (AppendCents(out, value)) {  // within the plain range
    return;
  }
  const double magnitude = std::fabs(value);
  Digits d = Decompose(value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    AppendPlain(out, d);
    return;
  }
  if (d.negative) {
    out->push_back('-');
  }
  out->push_back(d.buf[0]);
  if (d.count > 1) {
    out->push_back('.');
    out->append(d.buf + 1, static_cast<size_t>(d.count - 1));
  }
  out->push_back('e');
  out->push_back(d.exponent < 0 ? '-' : '+');
  out->append(std::to_string(std::abs(d.exponent)));
}

}  // namespace quorvel
