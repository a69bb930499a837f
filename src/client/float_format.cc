#include "client/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvel {
namespace {

// Shortest round-trip digits of |value| and the decimal exponent of the first one:
// |value| = d0.d1d2... x 10^exponent.
struct Digits {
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
    out->append("0.");
    out->append(static_cast<size_t>(-e - 1), '0');
    out->append(d.buf, static_cast<size_t>(n));
  }
}

}  // namespace

void AppendPlainFloat(std::string* out, double value) { AppendPlain(out, Decompose(value)); }

void AppendJsonFloat(std::string* out, double value) {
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
