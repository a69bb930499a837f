#ifndef QUORVEL_CLIENT_RECORD_H_
#define QUORVEL_CLIENT_RECORD_H_

// The one codec of the wire records. A record lists its fields once:
//
//   #define QUORVEL_ERROR_FIELDS(REQ, OPT)
//     REQ(Code, "code", int32_t)
//     REQ(Description, "description", std::string)
//     OPT(Details, "details", std::string)
// (one macro, its lines joined by backslashes)
//   class Error { QUORVEL_RECORD(Error, QUORVEL_ERROR_FIELDS) };
//
// QUORVEL_RECORD expands the list into the members, the Get/GetOk/Set/Has
// accessors and a table of keys and member pointers; the templates below do
// ToMap, MarshalJSON and UnmarshalJSON from that table for every record.
//
// Field types: bool, int32_t, double, std::string, Timestamp,
// KsefInvoiceVersion, another record, and List<T> (a list that may be nil).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/json_dom.h"
#include "client/json_reader.h"
#include "client/json_writer.h"
#include "client/model_ksef_invoice_version.h"
#include "client/result.h"
#include "client/timestamp.h"
#include "client/utils.h"

namespace quorvel {

/// A JSON object, keys in byte order: what `ToMap` gives and what a record
/// keeps of the keys it does not know. Its copies do not recurse, so values
/// nested deeply by the service are safe to copy with the record.
class JsonObject : public nlohmann::json::object_t {
 public:
  using Base = nlohmann::json::object_t;
  using Base::Base;
  JsonObject() = default;
  // NOLINTNEXTLINE(bugprone-copy-constructor-init): the values are copied one by one
  JsonObject(const JsonObject& other) : Base() {
    for (const auto& [key, value] : other) {
      emplace_hint(end(), key, CopyJson(value));
    }
  }
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(const JsonObject& other) {
    if (this != &other) {
      JsonObject copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  JsonObject& operator=(JsonObject&&) noexcept = default;
  ~JsonObject() = default;

  /// The object as a JSON value, without a copy.
  nlohmann::json TakeJson() && { return nlohmann::json(std::move(static_cast<Base&>(*this))); }
};

/// A list field: nil (never made, written as null) or a list, maybe empty.
template <class T>
using List = std::optional<std::vector<T>>;

namespace record {

template <class T>
struct IsListT : std::false_type {};
template <class T>
struct IsListT<List<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsList = IsListT<T>::value;

/// How a field is held: required fields plainly, optional ones as optional
/// (a list is nil-able already).
template <class T>
using Optional = std::conditional_t<kIsList<T>, T, std::optional<T>>;

/// What a getter hands out: the list's elements, else the type itself.
template <class T>
struct ValueTypeT {
  using type = T;
};
template <class T>
struct ValueTypeT<List<T>> {
  using type = std::vector<T>;
};
template <class T>
using ValueType = typename ValueTypeT<T>::type;

template <class T>
concept Record = requires {
  T::Fields();
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool required;
};

template <class R, class M>
constexpr auto MakeField(std::string_view key, M R::*member, bool required) {
  return std::make_tuple(Field<R, M>{key, member, required});
}

// ---- Accessor helpers ----

template <class T>
const T& Zero() {
  static const T zero{};
  return zero;
}

template <class T>
const T& Value(const T& field) {
  return field;
}
template <class T>
const T& Value(const std::optional<T>& field) {
  return field ? *field : Zero<T>();
}

template <class T>
const T* Pointer(const T& field) {
  return &field;
}
template <class T>
const T* Pointer(const std::optional<T>& field) {
  return field ? &*field : nullptr;
}

// ---- Table walking ----

template <Record R>
inline constexpr auto kFields = R::Fields();

template <Record R>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(kFields<R>)>>;

template <Record R, class Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, kFields<R>);
}

/// Calls `fn` on the field at `index` of the table.
template <Record R, class Fn>
void VisitField(size_t index, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((index == I ? (fn(std::get<I>(kFields<R>)), 0) : 0), ...);
  }
  (std::make_index_sequence<kFieldCount<R>>());
}

template <Record R>
constexpr std::array<std::string_view, kFieldCount<R>> Keys() {
  return std::apply([](const auto&... field) { return std::array{field.key...}; }, kFields<R>);
}

/// Field indexes in byte order of their keys, the order the wire wants.
template <Record R>
constexpr std::array<size_t, kFieldCount<R>> SortedByKey() {
  constexpr auto keys = Keys<R>();
  std::array<size_t, kFieldCount<R>> order{};
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  for (size_t i = 1; i < order.size(); ++i) {  // insertion sort: a handful of keys
    for (size_t j = i; j > 0 && keys[order[j]].compare(keys[order[j - 1]]) < 0; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

template <Record R>
bool IsFieldKey(std::string_view key) {
  constexpr auto keys = Keys<R>();
  for (std::string_view k : keys) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

// ---- To map ----

template <class T>
nlohmann::json ToJson(const T& value);

template <Record R>
JsonObject ToMap(const R& record) {
  JsonObject map;
  ForEachField<R>([&](const auto& field) {
    const auto& stored = record.*field.member;
    if (field.required || !IsNil(stored)) {
      map[std::string(field.key)] = ToJson(stored);
    }
  });
  for (const auto& [key, value] : record.AdditionalProperties) {
    map[key] = CopyJson(value);
  }
  return map;
}

template <class T>
nlohmann::json ToJson(const T& value) {
  if constexpr (Record<T>) {
    return ToMap(value).TakeJson();
  } else if constexpr (kIsList<T>) {
    if (!value) {
      return nullptr;
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : *value) {
      array.push_back(ToJson(item));
    }
    return array;
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return FormatRfc3339(value);
  } else if constexpr (std::is_same_v<T, KsefInvoiceVersion>) {
    return value.value();
  } else if constexpr (requires { value.has_value(); }) {
    return value ? ToJson(*value) : nlohmann::json(nullptr);
  } else {
    return value;
  }
}

// ---- Writing ----

template <class T>
Status Write(JsonWriter& writer, const T& value);

template <Record R>
Status WriteRecord(JsonWriter& writer, const R& record) {
  static constexpr auto kOrder = SortedByKey<R>();
  static constexpr auto kKeys = Keys<R>();
  const JsonObject& extra = record.AdditionalProperties;
  auto next_extra = extra.begin();
  Status status = Ok();
  const auto write_extras_before = [&](std::string_view key, bool inclusive) {
    while (status && next_extra != extra.end()) {
      const int order = std::string_view(next_extra->first).compare(key);
      if (order > 0 || (order == 0 && !inclusive)) {
        break;
      }
      writer.Key(next_extra->first);
      status = writer.Value(next_extra->second);
      ++next_extra;
    }
  };
  writer.BeginObject();
  for (const size_t index : kOrder) {
    const std::string_view key = kKeys[index];
    write_extras_before(key, false);
    if (!status) {
      return status;
    }
    if (next_extra != extra.end() && next_extra->first == key) {
      write_extras_before(key, true);  // an extra entry replaces the field
      continue;
    }
    VisitField<R>(index, [&](const auto& field) {
      const auto& stored = record.*field.member;
      if (field.required || !IsNil(stored)) {
        writer.Key(key);
        status = Write(writer, stored);
      }
    });
    if (!status) {
      return status;
    }
  }
  while (status && next_extra != extra.end()) {  // keys after the last field key
    writer.Key(next_extra->first);
    status = writer.Value(next_extra->second);
    ++next_extra;
  }
  if (!status) {
    return status;
  }
  writer.EndObject();
  return Ok();
}

template <class T>
Status Write(JsonWriter& writer, const T& value) {
  if constexpr (Record<T>) {
    return WriteRecord(writer, value);
  } else if constexpr (kIsList<T>) {
    if (!value) {
      writer.Null();
      return Ok();
    }
    writer.BeginArray();
    for (const auto& item : *value) {
      if (Status status = Write(writer, item); !status) {
        return status;
      }
    }
    writer.EndArray();
    return Ok();
  } else if constexpr (requires { value.has_value(); }) {
    if (!value) {
      writer.Null();
      return Ok();
    }
    return Write(writer, *value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.Bool(value);
    return Ok();
  } else if constexpr (std::is_same_v<T, int32_t>) {
    writer.Int(value);
    return Ok();
  } else if constexpr (std::is_same_v<T, double>) {
    return writer.Double(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.String(value);
    return Ok();
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return writer.Time(value);
  } else {
    static_assert(std::is_same_v<T, KsefInvoiceVersion>, "field type without a JSON form");
    writer.String(value.value());
    return Ok();
  }
}

template <Record R>
Result<std::string> Marshal(const R& record) {
  std::string out;
  JsonWriter writer(&out);
  if (Status status = WriteRecord(writer, record); !status) {
    return status.error();
  }
  return out;
}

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
      nlohmann::json& kept = fresh.AdditionalProperties[key];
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

template <Record R>
bool FastDecode(const JsonDomValue& node, R* out);

template <class T>
bool FastDecodeValue(const JsonDomValue& value, T* out) {
  using Kind = JsonDomValue::Kind;
  const Kind kind = value.kind();
  if constexpr (Record<T>) {
    return kind == Kind::kObject && FastDecode(value, out);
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
      if (!FastDecodeValue(elements[i], &items[i])) {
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
    if (!FastDecodeValue(value, &item)) {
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
      *out = value.number();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Kind::kString) {
        return false;
      }
      out->assign(value.string());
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

/// Same rules as Decode: a repeated key counts with its last value; a field
/// without its exact key takes the first key in byte order equal to it
/// ignoring case, and that key also stays an additional property.
template <Record R>
bool FastDecode(const JsonDomValue& node, R* out) {
  static constexpr auto kKeys = Keys<R>();
  std::vector<JsonDomValue::Member> members;
  members.reserve(32);  // one allocation for the usual record
  node.Members(&members);
  std::array<const JsonDomValue*, kFieldCount<R>> exact{};
  std::vector<const JsonDomValue::Member*> extras;
  extras.reserve(members.size());
  for (const JsonDomValue::Member& member : members) {
    size_t index = 0;
    while (index < kKeys.size() && kKeys[index] != member.first) {
      ++index;
    }
    if (index < kKeys.size()) {
      exact[index] = &member.second;
    } else {
      extras.push_back(&member);
    }
  }

  R fresh;
  bool ok = true;
  size_t index = 0;
  ForEachField<R>([&](const auto& field) {
    const size_t i = index++;
    if (!ok) {
      return;
    }
    if (exact[i] != nullptr) {
      ok = FastDecodeValue(*exact[i], &(fresh.*field.member));
      return;
    }
    if (field.required) {
      ok = false;
      return;
    }
    const JsonDomValue::Member* folded = nullptr;  // the first in byte order, its last value
    for (const JsonDomValue::Member* extra : extras) {
      if (KeyEqualsIgnoringCase(extra->first, field.key) &&
          (folded == nullptr || extra->first <= folded->first)) {
        folded = extra;
      }
    }
    if (folded != nullptr) {
      ok = FastDecodeValue(folded->second, &(fresh.*field.member));
    }
  });
  if (!ok) {
    return false;
  }
  for (const JsonDomValue::Member* extra : extras) {
    fresh.AdditionalProperties[std::string(extra->first)] = extra->second.ToTree();
  }
  *out = std::move(fresh);
  return true;
}

/// Reads `text` straight into `*out` when the fast parser takes it and it
/// holds no integer -0, whose sign that parser drops.
template <Record R>
bool FastUnmarshal(std::string_view text, R* out) {
  if (MayHoldNegativeZero(text)) {
    return false;
  }
  JsonDocument document;
  if (!document.Parse(text)) {
    return false;
  }
  const JsonDomValue root = document.root();
  return root.kind() == JsonDomValue::Kind::kObject && FastDecode(root, out);
}

template <Record R>
Status Unmarshal(std::string_view text, R* out) {
  if (FastUnmarshal(text, out)) {
    return Ok();
  }
  // Strings with a lone surrogate or bad UTF-8 are read with U+FFFD in place.
  const std::optional<std::string> mended = MendJsonStrings(text);
  if (mended && FastUnmarshal(*mended, out)) {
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

}  // namespace record
}  // namespace quorvel

// ---- Expansion of a field list ----

#define QUORVEL_RECORD_MEMBER_(Name, key, Type) Type Name##_{};
#define QUORVEL_RECORD_OPTIONAL_MEMBER_(Name, key, Type) \
  ::quorvel::record::Optional<Type> Name##_{};

#define QUORVEL_RECORD_ENTRY_(Name, key, Type) \
  ::quorvel::record::MakeField(key, &Self::Name##_, true),
#define QUORVEL_RECORD_OPTIONAL_ENTRY_(Name, key, Type) \
  ::quorvel::record::MakeField(key, &Self::Name##_, false),

#define QUORVEL_RECORD_ACCESSORS_(Name, key, Type)                  \
  const ::quorvel::record::ValueType<Type>& Get##Name() const {     \
    return ::quorvel::record::Value(Name##_);                       \
  }                                                                 \
  const ::quorvel::record::ValueType<Type>* Get##Name##Ok() const { \
    return ::quorvel::record::Pointer(Name##_);                     \
  }                                                                 \
  void Set##Name(Type value) { Name##_ = std::move(value); }
#define QUORVEL_RECORD_OPTIONAL_ACCESSORS_(Name, key, Type) \
  QUORVEL_RECORD_ACCESSORS_(Name, key, Type)                \
  bool Has##Name() const { return !::quorvel::IsNil(Name##_); }

/// The body of a wire record class; see the top of this file.
#define QUORVEL_RECORD(RecordName, FIELDS)                                                         \
 public:                                                                                           \
  /* The field table the codec works from; first, so later bodies can use it. */                   \
  static constexpr auto Fields() {                                                                 \
    return std::tuple_cat(FIELDS(QUORVEL_RECORD_ENTRY_, QUORVEL_RECORD_OPTIONAL_ENTRY_)            \
                              std::tuple<>());                                                     \
  }                                                                                                \
                                                                                                   \
  FIELDS(QUORVEL_RECORD_ACCESSORS_, QUORVEL_RECORD_OPTIONAL_ACCESSORS_)                            \
                                                                                                   \
  /** Values under keys the record does not know; written over fields of the same key. */          \
  ::quorvel::JsonObject AdditionalProperties;                                                      \
                                                                                                   \
  /** Every required field, the present optional ones, then AdditionalProperties. */               \
  ::quorvel::JsonObject ToMap() const { return ::quorvel::record::ToMap(*this); }                  \
  /** Compact JSON, keys in byte order. Fails on a time or float the wire cannot carry. */         \
  ::quorvel::Result<std::string> MarshalJSON() const { return ::quorvel::record::Marshal(*this); } \
  /** Rebuilds the record from JSON text; on failure the record is left as it was. */              \
  ::quorvel::Status UnmarshalJSON(std::string_view json) {                                         \
    return ::quorvel::record::Unmarshal(json, this);                                               \
  }                                                                                                \
                                                                                                   \
  friend bool operator==(const RecordName&, const RecordName&) = default;                          \
                                                                                                   \
 private:                                                                                          \
  using Self = RecordName;                                                                         \
  FIELDS(QUORVEL_RECORD_MEMBER_, QUORVEL_RECORD_OPTIONAL_MEMBER_)

#endif  // QUORVEL_CLIENT_RECORD_H_
