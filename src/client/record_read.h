#ifndef QUORVEL_CLIENT_RECORD_READ_H_
#define QUORVEL_CLIENT_RECORD_READ_H_

// The reader of a record (see record.h): `Unmarshal` parses JSON text into a
// document (json_reader.h) and reads the record straight from its values.
//
// The rules: the value must be an object (or null, which has no keys). Its
// required keys are looked for first, in declaration order, by their exact
// key. Then each field takes its exact key, a repeated key with its last
// value, or else the first key in byte order equal to it ignoring case
// (that key also stays an additional property); null leaves a field at its
// zero value, a nil list or an absent optional. The keys that are not field
// keys are kept in AdditionalProperties, numbers as float64. A failure names
// the field's key, and the record is left as it was.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/json_reader.h"
#include "client/json_tree.h"
#include "client/model_ksef_invoice_version.h"
#include "client/record_fields.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::record {

/// What becomes of the keys a record does not declare: kept in
/// AdditionalProperties, or skipped by a reader that drops them anyway (they
/// still take part in the case-insensitive match of a missing field).
enum class UnknownKeys { kKeep, kSkip };

/// One read of a document: its failure, and what it took whose value the
/// text's integer -0 would change. The parser reads that as the integer 0,
/// so a read that took an integer 0 into a float64, or kept a key as it
/// came, looks for one in the text and, finding it, reads the document
/// again parsed with each -0 as the float64 -0 (an integer field takes any
/// -0 as 0).
struct Reading {
  bool tookZero = false;
  std::optional<Failure> failure;
};

[[gnu::cold, gnu::noinline]] inline bool Refuse(Reading* reading, std::string message) {
  reading->failure = Fail(std::move(message));
  return false;
}

[[gnu::cold, gnu::noinline]] inline bool WrongKind(Reading* reading, std::string_view key,
                                                   std::string_view expected,
                                                   const JsonValue& value) {
  return Refuse(reading, "invalid value for \"" + std::string(key) + "\": expected " +
                             std::string(expected) + ", got " + JsonKindName(value.kind()));
}

[[gnu::cold, gnu::noinline]] inline bool NotInt32(Reading* reading, std::string_view key,
                                                  const JsonValue& value) {
  return Refuse(reading, "invalid value for \"" + std::string(key) +
                             "\": expected a 32-bit integer, got " + JsonNumberText(value));
}

/// A record given null: it has no keys, so the first required one fails.
template <Record R>
bool ReadNull(R* out, Reading* reading) {
  bool ok = true;
  ForEachField<R>([&](const auto& field) {
    if (ok && field.required) {
      ok = Refuse(reading, "no value given for required property " + std::string(field.key));
    }
  });
  if (ok) {
    *out = R{};
  }
  return ok;
}

template <Record R, UnknownKeys kUnknown>
bool ReadObject(const JsonValue& node, R* out, Reading* reading);

/// Whether `key` is the field key `known`: the lengths first, then a key of
/// up to 16 bytes as two words or two halves that may overlap, without a call.
// GCC sees a short literal key on a path that needs eight bytes of it, which
// the length check has already ruled out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
inline bool IsKey(std::string_view known, std::string_view key) {
  const size_t size = key.size();
  if (known.size() != size) {
    return false;
  }
  const char* a = known.data();
  const char* b = key.data();
  auto same = [&](auto word, size_t at) {
    decltype(word) other;
    std::memcpy(&word, a + at, sizeof word);
    std::memcpy(&other, b + at, sizeof other);
    return word == other;
  };
  if (size >= 8) {
    return size <= 16 ? same(uint64_t{}, 0) && same(uint64_t{}, size - 8)
                      : std::memcmp(a, b, size) == 0;
  }
  if (size >= 4) {
    return same(uint32_t{}, 0) && same(uint32_t{}, size - 4);
  }
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}
#pragma GCC diagnostic pop

/// Reads `value` into `*out`; `key` names the field in messages. Made in
/// place in its record's reader, like the field's own code: a call for each
/// field of each entry of a page would be a tenth of the page's read.
template <UnknownKeys kUnknown = UnknownKeys::kKeep, class T>
[[gnu::always_inline]] inline bool ReadValue(std::string_view key, const JsonValue& value, T* out,
                                             Reading* reading) {
  using Kind = JsonValue::Kind;
  const Kind kind = value.kind();
  if constexpr (Record<T>) {
    if (kind == Kind::kObject) {
      return ReadObject<T, kUnknown>(value, out, reading);
    }
    return kind == Kind::kNull ? ReadNull(out, reading)
                               : WrongKind(reading, key, "an object", value);
  } else if constexpr (kIsList<T>) {
    if (kind == Kind::kNull) {
      out->reset();
      return true;
    }
    if (kind != Kind::kArray) {
      return WrongKind(reading, key, "an array", value);
    }
    std::vector<JsonValue> elements;
    value.Items(&elements);
    std::vector<typename T::value_type::value_type> items(elements.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (!ReadValue<kUnknown>(key, elements[i], &items[i], reading)) {
        return false;
      }
    }
    *out = std::move(items);
    return true;
  } else if constexpr (requires { out->has_value(); }) {
    if (kind == Kind::kNull) {
      out->reset();
      return true;
    }
    typename T::value_type item{};
    if (!ReadValue<kUnknown>(key, value, &item, reading)) {
      return false;
    }
    *out = std::move(item);
    return true;
  } else if constexpr (std::is_same_v<T, KsefInvoiceVersion>) {
    if (kind != Kind::kString && kind != Kind::kNull) {
      return WrongKind(reading, key, "a string", value);
    }
    *out =
        KsefInvoiceVersion::FromWire(kind == Kind::kString ? value.string() : std::string_view());
    return true;
  } else {
    if (kind == Kind::kNull) {  // a plain field keeps its zero value
      return true;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (kind != Kind::kBool) {
        return WrongKind(reading, key, "a boolean", value);
      }
      *out = value.boolean();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      if (kind == Kind::kInt64 && value.int64() >= std::numeric_limits<int32_t>::min() &&
          value.int64() <= std::numeric_limits<int32_t>::max()) {
        *out = static_cast<int32_t>(value.int64());
      } else if (kind == Kind::kDouble && value.number() == 0 && std::signbit(value.number())) {
        *out = 0;  // -0, however written (the integer -0 is a float64 in the second parse)
      } else if (kind == Kind::kInt64 || kind == Kind::kUint64 || kind == Kind::kDouble) {
        return NotInt32(reading, key, value);
      } else {
        return WrongKind(reading, key, "a 32-bit integer", value);
      }
    } else if constexpr (std::is_same_v<T, double>) {
      if (kind != Kind::kInt64 && kind != Kind::kUint64 && kind != Kind::kDouble) {
        return WrongKind(reading, key, "a number", value);
      }
      if (kind == Kind::kInt64 && value.int64() == 0) {
        reading->tookZero = true;
      }
      *out = value.number();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Kind::kString) {
        return WrongKind(reading, key, "a string", value);
      }
      out->assign(value.string());
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      if (kind != Kind::kString) {  // a view's text: the document's own
        return WrongKind(reading, key, "a string", value);
      }
      *out = value.string();
    } else {
      static_assert(std::is_same_v<T, Timestamp>, "field type without a JSON form");
      if (kind != Kind::kString) {
        return WrongKind(reading, key, "an RFC 3339 time string", value);
      }
      auto time = ParseRfc3339(value.string());
      if (!time) {
        return Refuse(reading,
                      "invalid value for \"" + std::string(key) + "\": " + time.error().message);
      }
      *out = *time;
    }
    return true;
  }
}

/// The length of R's longest field key.
template <Record R>
constexpr size_t LongestKey() {
  size_t longest = 0;
  for (const std::string_view key : Keys<R>()) {
    longest = std::max(longest, key.size());
  }
  return longest;
}

/// The field keys of R by their length: a key read is compared only with the
/// fields' keys as long as it, and a longer key than any is none of them.
template <Record R>
struct KeysByLength {
  static_assert(kFieldCount<R> < 256);
  static constexpr size_t kLengths = LongestKey<R>() + 1;
  std::array<std::array<uint8_t, kFieldCount<R>>, kLengths> index{};
  std::array<uint8_t, kLengths> count{};
};
template <Record R>
constexpr KeysByLength<R> SortKeysByLength() {
  KeysByLength<R> out;
  constexpr auto keys = Keys<R>();
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t length = keys[i].size();
    out.index[length][out.count[length]++] = static_cast<uint8_t>(i);
  }
  return out;
}

/// R's required fields, a bit each in declaration order.
template <Record R>
constexpr uint64_t RequiredFields() {
  static_assert(kFieldCount<R> <= 64);
  uint64_t required = 0;
  size_t index = 0;
  std::apply(
      [&](const auto&... field) { ((required |= uint64_t{field.required} << index++), ...); },
      kFields<R>);
  return required;
}

/// The failure for the first required field of R not in `present`.
template <Record R>
[[gnu::cold]] bool NoRequired(uint64_t present, Reading* reading) {
  bool ok = true;
  size_t index = 0;
  ForEachField<R>([&](const auto& field) {
    const size_t i = index++;
    if (ok && field.required && (present >> i & 1) == 0) {
      ok = Refuse(reading, "no value given for required property " + std::string(field.key));
    }
  });
  return ok;
}

/// Reads the object `node` into `*out` by the rules at the top of this file
/// (with UnknownKeys::kSkip, no key is kept). `*out` changes only on success.
template <Record R, UnknownKeys kUnknown>
bool ReadObject(const JsonValue& node, R* out, Reading* reading) {
  static constexpr auto kKeys = Keys<R>();
  constexpr size_t kNone = kKeys.size();
  size_t next = 0;  // keys mostly come in the order of the fields: that one is tried first
  static constexpr KeysByLength<R> kByLength = SortKeysByLength<R>();
  auto fieldIndex = [&next](std::string_view key) {
    if (next < kKeys.size() && IsKey(kKeys[next], key)) {
      return next++;
    }
    size_t index = kNone;
    if (key.size() < KeysByLength<R>::kLengths) {
      const auto& candidates = kByLength.index[key.size()];
      for (size_t i = 0; i < kByLength.count[key.size()]; ++i) {
        if (IsKey(kKeys[candidates[i]], key)) {
          index = candidates[i];
          break;
        }
      }
    }
    if (index != kNone) {
      next = index + 1;
    }
    return index;
  };
  std::array<JsonValue, kFieldCount<R>> exact{};
  uint64_t present = 0;  // a bit per field, in declaration order
  bool unknown = false;
  node.ForEachMember([&](std::string_view key, const JsonValue& value) {
    const size_t index = fieldIndex(key);
    if (index == kNone) {
      unknown = true;
      return;
    }
    exact[index] = value;  // a repeated key: the last value
    present |= uint64_t{1} << index;
  });
  static constexpr uint64_t kRequired = RequiredFields<R>();
  if ((present & kRequired) != kRequired) {
    return NoRequired<R>(present, reading);
  }

  R fresh;
  bool ok = true;
  size_t index = 0;
  ForEachField<R>([&](const auto& field) {
    const size_t i = index++;
    if (!ok) {
      return;
    }
    if ((present >> i & 1) != 0) {
      ok = ReadValue<kUnknown>(field.key, exact[i], &(fresh.*field.member), reading);
      return;
    }
    if (!unknown) {
      return;
    }
    // The first unknown key in byte order equal to it ignoring case, its last value.
    std::string_view foldedKey;
    JsonValue folded;
    bool found = false;
    node.ForEachMember([&](std::string_view key, const JsonValue& value) {
      if (fieldIndex(key) == kNone && KeyEqualsIgnoringCase(key, field.key) &&
          (!found || key <= foldedKey)) {
        foldedKey = key;
        folded = value;
        found = true;
      }
    });
    if (found) {
      ok = ReadValue<kUnknown>(field.key, folded, &(fresh.*field.member), reading);
    }
  });
  if (!ok) {
    return false;
  }
  if constexpr (kUnknown == UnknownKeys::kKeep) {
    if (unknown) {
      reading->tookZero = true;  // whatever the kept values hold
      node.ForEachMember([&](std::string_view key, const JsonValue& value) {
        if (fieldIndex(key) == kNone) {
          Tree(fresh.AdditionalProperties)[std::string(key)] = ToTree(value);
        }
      });
    }
  }
  *out = std::move(fresh);
  return true;
}

/// Reads the root of `document`, parsed from `text`, into `*out`: an object,
/// or null; any other value fails as "cannot read a JSON array as an object".
/// `*out` changes only on success.
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
Status ReadDocument(std::string_view text, JsonDocument* document, R* out) {
  const auto readRoot = [&](R* into, Reading* reading) {
    const JsonValue root = document->root();
    switch (root.kind()) {
      case JsonValue::Kind::kObject:
        return ReadObject<R, kUnknown>(root, into, reading);
      case JsonValue::Kind::kNull:
        return ReadNull(into, reading);
      default:
        return Refuse(reading, std::string("cannot read a JSON ") + JsonKindName(root.kind()) +
                                   " as an object");
    }
  };
  Reading reading;
  R fresh;
  if (!readRoot(&fresh, &reading)) {
    return *reading.failure;
  }
  if (reading.tookZero && document->ReparseSignedZeros(text)) {
    Reading again;
    fresh = R{};
    if (!readRoot(&fresh, &again)) {
      return *again.failure;
    }
  }
  *out = std::move(fresh);
  return Ok();
}

/// Reads JSON text into `*out`. With UnknownKeys::kSkip, AdditionalProperties
/// stays empty at any depth: for a reader that never looks at them.
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
Status Unmarshal(std::string_view text, R* out) {
  JsonDocument document;
  if (Status parsed = document.Parse(text); !parsed) {
    return parsed;
  }
  return ReadDocument<R, kUnknown>(text, &document, out);
}

/// Reads `text` into the view `*out` (record.h), parsed into `*document`,
/// which the view points into; the same rules and failures as the record's
/// own Unmarshal.
template <Record View>
Status UnmarshalView(std::string_view text, JsonDocument* document, View* out) {
  if (Status parsed = document->Parse(text); !parsed) {
    return parsed;
  }
  return ReadDocument<View, UnknownKeys::kSkip>(text, document, out);
}

/// The same, the text read in place by the thread's parser
/// (JsonDocument::ParseInPlace).
template <Record View>
Status UnmarshalViewInPlace(std::string& text, JsonDocument* document, View* out) {
  if (Status parsed = document->ParseInPlace(text, true); !parsed) {
    return parsed;
  }
  return ReadDocument<View, UnknownKeys::kSkip>(text, document, out);
}

/// Calls `fn(text)` on each text of a view, nested views and lists included,
/// in field order; `text` may be pointed elsewhere.
template <class T, class Fn>
void ForEachText(T& value, Fn&& fn) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    fn(value);
  } else if constexpr (Record<T>) {
    ForEachField<T>([&](const auto& field) { ForEachText(value.*field.member, fn); });
  } else if constexpr (requires { value.has_value(); }) {
    if (value.has_value()) {
      ForEachText(*value, fn);
    }
  } else if constexpr (requires { value.begin(); }) {
    for (auto& item : value) {
      ForEachText(item, fn);
    }
  }
}

/// Copies the texts of the view `*view` into `*store` and points the view at
/// the copies, so that it outlives its document (not `*store`, whose old
/// contents go). One allocation, whatever the number of texts.
template <Record View>
void KeepTexts(View* view, std::vector<char>* store) {
  size_t bytes = 0;
  ForEachText(*view, [&](std::string_view& text) { bytes += text.size(); });
  store->clear();
  store->reserve(bytes);  // never moves while the texts are appended
  ForEachText(*view, [&](std::string_view& text) {
    const size_t at = store->size();
    store->insert(store->end(), text.begin(), text.end());
    text = std::string_view(store->data() + at, text.size());
  });
}

}  // namespace quorvel::record

#endif  // QUORVEL_CLIENT_RECORD_READ_H_
