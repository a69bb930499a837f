#ifndef QUORVEL_CLIENT_FLOAT_FORMAT_H_
#define QUORVEL_CLIENT_FLOAT_FORMAT_H_

#include <string>

namespace quorvel {

/// Appends the shortest decimal text that reads back to `value`.
/// Plain notation always (1e21 gives "1" and 21 zeros, 1.5e-7 "0.00000015").
/// `value` must be finite.
void AppendPlainFloat(std::string* out, double value);

/// Appends `value` the way JSON numbers are written on the wire: the shortest
/// round-trip digits, plain for 0 and magnitudes in [1e-6, 1e21), else exponent
/// form with a sign and no leading zeros ("1e+21", "1.5e-7").
/// `value` must be finite.
void AppendJsonFloat(std::string* out, double value);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_FLOAT_FORMAT_H_
