#ifndef QUORVEL_CLIENT_JSON_READER_H_
#define QUORVEL_CLIENT_JSON_READER_H_

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel {

/// Deepest nesting of arrays and objects that `ParseJson` accepts.
inline constexpr size_t kMaxJsonDepth = 10000;

/// Parses one JSON text into a tree. Fails with the parser's message on
/// malformed text (invalid UTF-8 outside strings and a NUL byte anywhere
/// outside an escape included), on numbers beyond the float64 range, and on
/// nesting deeper than `kMaxJsonDepth`, which is checked while parsing so that
/// no over-deep tree is ever built. Strings are read as `MendJsonStrings`
/// leaves them. The integer -0 becomes the float64 -0. Never throws.
Result<nlohmann::json> ParseJson(std::string_view text);

/// A copy of `text` in which, inside strings (keys too), every escape of a
/// lone UTF-16 surrogate is "\ufffd" and every byte that does not belong to
/// well-formed UTF-8 is U+FFFD, one per byte; none when nothing needs that.
/// Text outside strings is left alone, so it stays as malformed as it was.
std::optional<std::string> MendJsonStrings(std::string_view text);

/// Whether `text` may hold the integer -0: a "-0" outside strings followed by
/// something that cannot continue a number. Exact for well-formed JSON; for
/// other text it may say no (the parser refuses such text anyway).
bool MayHoldNegativeZero(std::string_view text);

/// "null", "boolean", "number", "string", "array" or "object".
const char* JsonKindName(const nlohmann::json& value);

/// A deep copy made without recursion (nlohmann's own copy recurses once per
/// level, which a tree nested `kMaxJsonDepth` deep can turn into a stack
/// overflow).
nlohmann::json CopyJson(const nlohmann::json& source);

/// Turns every integer in the tree into a float64, the one number type that
/// loose values keep.
void NumbersToDouble(nlohmann::json* tree);

/// Whether a key read from the outside names `field_key` when letter case is
/// ignored. `field_key` is ASCII; like the usual JSON decoders, the Kelvin sign
/// and the long s in `key` also count as k and s.
bool KeyEqualsIgnoringCase(std::string_view key, std::string_view field_key);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_READER_H_
