#ifndef QUORVEL_CLIENT_RECORD_READ_H_
#define QUORVEL_CLIENT_RECORD_READ_H_

// The readers of a record (see record.h): `Unmarshal` reads JSON text through
// the fast parser where it can, else through the tree with `Decode`.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/json_dom.h"
#include "client/json_reader.h"
#include "client/json_tree.h"
#include "client/model_ksef_invoice_version.h"
#include "client/record_fields.h"
#include "client/result.h"
#include "client/timestamp.h"

namespace quorvel::record {

// ---- Reading ----

inline Failure WrongKind(std::string_view key, std::string_view expected,
                         const nlohmann::json& value) {
  return Fail("invalid value for \"" + std::string(key) + "\": expected " + std::string(expected) +
              ", got " + JsonKindName(value));
}

template <Record R>
Status Decode(nlohmann::json& node, R* out);

/// Reads `value` (which may be moved from) into `*out`; `key` names the field
/// in messages.
template <class T>
Status DecodeValue(std::string_view key, nlohmann::json& value, T* out) {
  using nlohmann::json;
  if constexpr (Record<T>) {
    if (!value.is_object() && !value.is_null()) {  // null: the record's own required keys fail
      return WrongKind(key, "an object", value);
    }
    return Decode(value, out);
  } else if constexpr (kIsList<T>) {
    if (value.is_null()) {
      out->reset();
      return Ok();
    }
    if (!value.is_array()) {
      return WrongKind(key, "an array", value);
    }
    std::vector<typename T::value_type::value_type> items(value.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (Status status = DecodeValue(key, value[i], &items[i]); !status) {
        return status;
      }
    }
    *out = std::move(items);
    return Ok();
  } else if constexpr (requires { out->has_value(); }) {
    if (value.is_null()) {
      out->reset();
      return Ok();
    }
    typename T::value_type item{};
    if (Status status = DecodeValue(key, value, &item); !status) {
      return status;
    }
    *out = std::move(item);
    return Ok();
  } else if constexpr (std::is_same_v<T, KsefInvoiceVersion>) {
    if (!value.is_string() && !value.is_null()) {
      return WrongKind(key, "a string", value);
    }
    *out = KsefInvoiceVersion::FromWire(value.is_string() ? value.get_ref<const std::string&>()
                                                          : std::string_view());
    return Ok();
  } else {
    if (value.is_null()) {  // a plain field keeps its zero value
      return Ok();
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) {
        return WrongKind(key, "a boolean", value);
      }
      *out = value.get<bool>();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
      constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
      // The tree holds the integer -0 as the float64 -0.
      const bool negative_zero =
          value.is_number_float() && value.get<double>() == 0 && std::signbit(value.get<double>());
      const bool fits =
          negative_zero ||
          (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(kMax)) ||
          (value.is_number_integer() && !value.is_number_unsigned() &&
           value.get<int64_t>() >= kMin && value.get<int64_t>() <= kMax);
      if (!fits) {
        return value.is_number() ? Fail("invalid value for \"" + std::string(key) +
                                        "\": expected a 32-bit integer, got " + value.dump())
                                 : WrongKind(key, "a 32-bit integer", value);
      }
      *out = negative_zero ? 0 : static_cast<int32_t>(value.get<int64_t>());
    } else if constexpr (std::is_same_v<T, double>) {
      if (!value.is_number()) {
        return WrongKind(key, "a number", value);
      }
      *out = value.get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) {
        return WrongKind(key, "a string", value);
      }
      *out = std::move(value.get_ref<std::string&>());
    } else {
      static_assert(std::is_same_v<T, Timestamp>, "field type without a JSON form");
      if (!value.is_string()) {
        return WrongKind(key, "an RFC 3339 time string", value);
      }
      auto time = ParseRfc3339(value.get_ref<const std::string&>());
      if (!time) {
        return Fail("invalid value for \"" + std::string(key) + "\": " + time.error().message);
      }
      *out = *time;
    }
    return Ok();
  }
}

/// Reads the object (or null) `node` into `*out`: the required keys first, in
/// declaration order; then each field from its exact key or else the first key
/// equal to it ignoring case; the keys that are not field keys go to
/// AdditionalProperties. `*out` changes only on success. `node` may be moved from.
template <Record R>
Status Decode(nlohmann::json& node, R* out) {
  using Members = nlohmann::json::object_t;
  static const Members kNoMembers;
  Members* members = node.is_object() ? node.get_ptr<Members*>() : nullptr;
  const Members& object = members != nullptr ? *members : kNoMembers;

  Status status = Ok();
  ForEachField<R>([&](const auto& field) {
    if (status && field.required && object.find(field.key) == object.end()) {
      status = Fail("no value given for required property " + std::string(field.key));
    }
  });
  if (!status || members == nullptr) {
    if (status) {  // null and no required field: an empty record
      *out = R{};
    }
    return status;
  }

  R fresh;
  ForEachField<R>([&](const auto& field) {
    if (!status) {
      return;
    }
    auto it = members->find(field.key);
    if (it != members->end()) {
      status = DecodeValue(field.key, it->second, &(fresh.*field.member));
      return;
    }
    for (auto& [key, value] : *members) {
      if (KeyEqualsIgnoringCase(key, field.key)) {
        nlohmann::json copy = CopyJson(value);  // the key also stays an additional property
        status = DecodeValue(field.key, copy, &(fresh.*field.member));
        return;
      }
    }
  });
  if (!status) {
    return status;
  }
  for (auto& [key, value] : *members) {
    if (!IsFieldKey<R>(key)) {
      nlohmann::json& kept = Tree(fresh.AdditionalProperties)[key];
      kept = std::move(value);
      NumbersToDouble(&kept);
    }
  }
  *out = std::move(fresh);
  return Ok();
}

// ---- Reading straight from the parsed document ----
//
// The common answer is read without building a tree: the fast path below
// gives exactly what Decode gives for it, and returns false for anything it
// does not take (a missing required key, a wrong kind, a bad time...). The
// caller then decodes the text again through the tree, whose messages are the
// ones users see.

/// What becomes of the keys a record does not declare: kept in
/// AdditionalProperties, or skipped by a reader that drops them anyway (they
/// still take part in the case-insensitive match of a missing field).
enum class UnknownKeys { kKeep, kSkip };

/// What a fast read took whose value the text's "-0" would change: the fast
/// parser reads that as the integer 0, the tree as the float64 -0. Only an
/// integer 0 read as a float64, or a key kept as it came, may be one; a read
/// that took either checks the text for it (MayHoldNegativeZero). An integer
/// field reads both as 0, and a skipped key is never read.
struct FastRead {
  bool tookZero = false;
};

template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
bool FastDecode(const JsonDomValue& node, R* out, FastRead* read);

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

template <UnknownKeys kUnknown = UnknownKeys::kKeep, class T>
bool FastDecodeValue(const JsonDomValue& value, T* out, FastRead* read) {
  using Kind = JsonDomValue::Kind;
  const Kind kind = value.kind();
  if constexpr (Record<T>) {
    return kind == Kind::kObject && FastDecode<T, kUnknown>(value, out, read);
  } else if constexpr (kIsList<T>) {
    if (kind == Kind::kNull) {
      out->reset();
      return true;
    }
    if (kind != Kind::kArray) {
      return false;
    }
    std::vector<JsonDomValue> elements;
    value.Items(&elements);
    std::vector<typename T::value_type::value_type> items(elements.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (!FastDecodeValue<kUnknown>(elements[i], &items[i], read)) {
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
    if (!FastDecodeValue<kUnknown>(value, &item, read)) {
      return false;
    }
    *out = std::move(item);
    return true;
  } else if constexpr (std::is_same_v<T, KsefInvoiceVersion>) {
    if (kind != Kind::kString && kind != Kind::kNull) {
      return false;
    }
    *out =
        KsefInvoiceVersion::FromWire(kind == Kind::kString ? value.string() : std::string_view());
    return true;
  } else {
    if (kind == Kind::kNull) {
      return true;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (kind != Kind::kBool) {
        return false;
      }
      *out = value.boolean();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      if (kind == Kind::kInt64) {
        const int64_t number = value.int64();
        if (number < std::numeric_limits<int32_t>::min() ||
            number > std::numeric_limits<int32_t>::max()) {
          return false;
        }
        *out = static_cast<int32_t>(number);
      } else {
        return false;  // floats and numbers beyond int64 never fit
      }
    } else if constexpr (std::is_same_v<T, double>) {
      if (kind != Kind::kInt64 && kind != Kind::kUint64 && kind != Kind::kDouble) {
        return false;
      }
      if (kind == Kind::kInt64 && value.int64() == 0) {
        read->tookZero = true;
      }
      *out = value.number();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Kind::kString) {
        return false;
      }
      out->assign(value.string());
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      if (kind != Kind::kString) {  // a view's text: the document's own
        return false;
      }
      *out = value.string();
    } else {
      static_assert(std::is_same_v<T, Timestamp>, "field type without a JSON form");
      if (kind != Kind::kString) {
        return false;
      }
      auto time = ParseRfc3339(value.string());
      if (!time) {
        return false;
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

/// Same rules as Decode: a repeated key counts with its last value; a field
/// without its exact key takes the first key in byte order equal to it
/// ignoring case, and that key also stays an additional property (with
/// UnknownKeys::kSkip, no key is kept).
template <Record R, UnknownKeys kUnknown>
bool FastDecode(const JsonDomValue& node, R* out, FastRead* read) {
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
  std::array<JsonDomValue, kFieldCount<R>> exact{};
  std::array<bool, kFieldCount<R>> present{};
  bool unknown = false;
  node.ForEachMember([&](std::string_view key, const JsonDomValue& value) {
    const size_t index = fieldIndex(key);
    if (index == kNone) {
      unknown = true;
      return;
    }
    exact[index] = value;
    present[index] = true;
  });

  R fresh;
  bool ok = true;
  size_t index = 0;
  ForEachField<R>([&](const auto& field) {
    const size_t i = index++;
    if (!ok) {
      return;
    }
    if (present[i]) {
      ok = FastDecodeValue<kUnknown>(exact[i], &(fresh.*field.member), read);
      return;
    }
    if (field.required) {
      ok = false;
      return;
    }
    if (!unknown) {
      return;
    }
    // The first unknown key in byte order equal to it ignoring case, its last value.
    std::string_view foldedKey;
    JsonDomValue folded;
    bool found = false;
    node.ForEachMember([&](std::string_view key, const JsonDomValue& value) {
      if (fieldIndex(key) == kNone && KeyEqualsIgnoringCase(key, field.key) &&
          (!found || key <= foldedKey)) {
        foldedKey = key;
        folded = value;
        found = true;
      }
    });
    if (found) {
      ok = FastDecodeValue<kUnknown>(folded, &(fresh.*field.member), read);
    }
  });
  if (!ok) {
    return false;
  }
  if constexpr (kUnknown == UnknownKeys::kKeep) {
    if (unknown) {
      read->tookZero = true;  // whatever the kept values hold
      node.ForEachMember([&](std::string_view key, const JsonDomValue& value) {
        if (fieldIndex(key) == kNone) {
          Tree(fresh.AdditionalProperties)[std::string(key)] = value.ToTree();
        }
      });
    }
  }
  *out = std::move(fresh);
  return true;
}

/// Reads the root of `document`, parsed from `text`, straight into `*out`,
/// unless what it took may hold an integer -0 (FastRead). `*out` changes only
/// on success.
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
bool FastDecodeRoot(std::string_view text, const JsonDocument& document, R* out) {
  const JsonDomValue root = document.root();
  FastRead read;
  R fresh;
  if (root.kind() != JsonDomValue::Kind::kObject || !FastDecode<R, kUnknown>(root, &fresh, &read) ||
      (read.tookZero && MayHoldNegativeZero(text))) {
    return false;
  }
  *out = std::move(fresh);
  return true;
}

/// Reads `text` straight into `*out`, parsed into `*document`, when the fast
/// parser takes it and reads it as the tree would.
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
bool FastUnmarshal(std::string_view text, JsonDocument* document, R* out) {
  return document->Parse(text) && FastDecodeRoot<R, kUnknown>(text, *document, out);
}

/// The same, the text read in place by the thread's parser
/// (JsonDocument::ParseInPlace).
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
bool FastUnmarshalInPlace(std::string& text, JsonDocument* document, R* out) {
  return document->ParseInPlace(text, true) && FastDecodeRoot<R, kUnknown>(text, *document, out);
}

template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
bool FastUnmarshal(std::string_view text, R* out) {
  JsonDocument document;
  return FastUnmarshal<R, kUnknown>(text, &document, out);
}

/// Reads `text` into the view `*out` (record.h), parsed into `*document`,
/// which the view points into. False where FastUnmarshal would be, for the
/// same texts; the record's own Unmarshal then gives the value or the failure.
template <Record View>
bool UnmarshalView(std::string_view text, JsonDocument* document, View* out) {
  return FastUnmarshal<View, UnknownKeys::kSkip>(text, document, out);
}

/// The same, the text read in place (JsonDocument::ParseInPlace).
template <Record View>
bool UnmarshalViewInPlace(std::string& text, JsonDocument* document, View* out) {
  return FastUnmarshalInPlace<View, UnknownKeys::kSkip>(text, document, out);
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

/// Reads JSON text into `*out`, with Decode's rules and messages. With
/// UnknownKeys::kSkip, AdditionalProperties may stay empty at any depth: for
/// a reader that never looks at them.
template <Record R, UnknownKeys kUnknown = UnknownKeys::kKeep>
Status Unmarshal(std::string_view text, R* out) {
  if (FastUnmarshal<R, kUnknown>(text, out)) {
    return Ok();
  }
  // Strings with a lone surrogate or bad UTF-8 are read with U+FFFD in place.
  const std::optional<std::string> mended = MendJsonStrings(text);
  if (mended && FastUnmarshal<R, kUnknown>(*mended, out)) {
    return Ok();
  }
  auto tree = ParseJson(mended ? std::string_view(*mended) : text);
  if (!tree) {
    return tree.error();
  }
  if (!tree->is_object() && !tree->is_null()) {
    return Fail(std::string("cannot read a JSON ") + JsonKindName(*tree) + " as an object");
  }
  return Decode(*tree, out);
}

}  // namespace quorvel::record

#endif  // QUORVEL_CLIENT_RECORD_READ_H_
