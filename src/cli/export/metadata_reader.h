#ifndef QUORVEL_CLI_EXPORT_METADATA_READER_H_
#define QUORVEL_CLI_EXPORT_METADATA_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/export/field_list.h"
#include "cli/export/metadata.h"
#include "client/json_reader.h"
#include "client/result.h"

namespace quorvel::cli {

/// Reads a package's _metadata.json: KSeF number -> invoice, a later entry
/// replacing an earlier one with the same number. Unknown keys are ignored,
/// missing ones leave their field empty, a value of the wrong type fails.
/// Keys match exactly first, then ignoring case. The text is read as every
/// answer is (client/json_reader.h): bad UTF-8 and lone surrogate escapes in
/// strings as U+FFFD.
Result<std::map<std::string, Invoice>> loadMetadata(const std::string& path);

/// The same for the file's text.
Result<std::map<std::string, Invoice>> parseMetadata(std::string_view text);

/// The same for the text of a file just saved, which is let go as soon as the
/// parser holds it (a package's metadata is the largest thing the program
/// keeps).
Result<std::map<std::string, Invoice>> parseSavedMetadata(std::string text);

namespace metadata_reader {

/// Where a value is, for a message: invoices[1].seller.nip. Made into text
/// only when a message needs it.
struct Where {
  const Where* parent = nullptr;
  std::string_view key;  // a member's key, or empty for an element
  size_t index = 0;      // an element's index
  std::string Text() const;
};

}  // namespace metadata_reader

/// Reads the JSON value `value` into the listed record `*out` by the rules
/// above. The members are taken in the order of the text, a repeated key
/// where it first stood with its last value; null leaves a field as it is
/// (an array: empty). `where` is the value's path in messages: invalid value
/// for "invoices[1].seller.nip".
template <fields::Listed R>
Status ReadFields(const JsonValue& value, const metadata_reader::Where& where, R* out);

namespace metadata_reader {

/// Go's rule for JSON keys: ASCII letters without case, and the Kelvin sign and
/// long s as k and s.
bool KeyEqualFold(std::string_view got, std::string_view want);
/// Where a read keeps its failure: a read of each value says only whether
/// it went well.
using Failed = std::optional<Failure>;
/// Sets the failure for a value at `where` that is not `expected`; false.
bool WrongType(const Where& where, std::string_view expected, Failed* failed);
bool ReadLeaf(const JsonValue& value, const Where& where, std::string* out, Failed* failed);
bool ReadLeaf(const JsonValue& value, const Where& where, bool* out, Failed* failed);
bool ReadLeaf(const JsonValue& value, const Where& where, double* out, Failed* failed);
bool ReadLeaf(const JsonValue& value, const Where& where, int32_t* out, Failed* failed);
template <fields::Listed R>
bool ReadFieldsOf(const JsonValue& value, const Where& where, R* out, Failed* failed);

/// The members of an object in text order, a repeated key once, where it
/// first stood, with its last value.
void UniqueMembers(const JsonValue& value, std::vector<JsonValue::Member>* out);

/// The index of the listed key `key` names, exactly or else ignoring case; -1 for none.
template <size_t N>
int FieldIndex(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (size_t i = 0; i < N; ++i) {
    if (keys[i] == key) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (KeyEqualFold(key, keys[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

template <class T>
bool ReadValue(const JsonValue& value, const Where& where, T* out, Failed* failed) {
  if constexpr (fields::Listed<T>) {
    return ReadFieldsOf(value, where, out, failed);
  } else if constexpr (fields::kIsVector<T>) {
    if (value.kind() == JsonValue::Kind::kNull) {
      out->clear();
      return true;
    }
    if (value.kind() != JsonValue::Kind::kArray) {
      return WrongType(where, "an array", failed);
    }
    std::vector<JsonValue> items;
    value.Items(&items);
    out->assign(items.size(), typename T::value_type{});
    for (size_t i = 0; i < items.size(); ++i) {
      if (!ReadValue(items[i], Where{&where, {}, i}, &(*out)[i], failed)) {
        return false;
      }
    }
    return true;
  } else {
    return ReadLeaf(value, where, out, failed);
  }
}

template <fields::Listed R>
bool ReadFieldsOf(const JsonValue& value, const Where& where, R* out, Failed* failed) {
  static constexpr auto kKeys = fields::Keys<R>();
  if (value.kind() == JsonValue::Kind::kNull) {
    return true;
  }
  if (value.kind() != JsonValue::Kind::kObject) {
    return WrongType(where, "an object", failed);
  }
  std::vector<JsonValue::Member> members;
  UniqueMembers(value, &members);
  // Plain names, not a structured binding: the lambda below captures them.
  for (const JsonValue::Member& entry : members) {
    const JsonValue& member = entry.second;
    const int index = FieldIndex(kKeys, entry.first);
    if (index < 0) {
      continue;
    }
    const Where inner{&where, kKeys[index]};
    bool read = true;
    fields::VisitField<R>(static_cast<size_t>(index), [&](const auto& field) {
      read = ReadValue(member, inner, &(out->*field.member), failed);
    });
    if (!read) {
      return false;
    }
  }
  return true;
}

}  // namespace metadata_reader

template <fields::Listed R>
Status ReadFields(const JsonValue& value, const metadata_reader::Where& where, R* out) {
  metadata_reader::Failed failed;
  if (!metadata_reader::ReadFieldsOf(value, where, out, &failed)) {
    return *failed;
  }
  return Ok();
}

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_METADATA_READER_H_
