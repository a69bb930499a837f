#ifndef QUORVEL_CLI_EXPORT_METADATA_READER_H_
#define QUORVEL_CLI_EXPORT_METADATA_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/export/field_list.h"
#include "cli/export/metadata.h"
#include "client/result.h"

namespace quorvel::cli {

/// Reads a package's _metadata.json: KSeF number -> invoice, a later entry
/// replacing an earlier one with the same number. Unknown keys are ignored,
/// missing ones leave their field empty, a value of the wrong type fails.
/// Keys match exactly first, then ignoring case.
Result<std::map<std::string, Invoice>> loadMetadata(const std::string& path);

/// The same for the file's text.
Result<std::map<std::string, Invoice>> parseMetadata(std::string_view text);

/// The same for the text of the file just saved as `path`, which is let go
/// as soon as the fast parser holds it (a package's metadata is the largest
/// thing the program keeps); `path` is read again only when the fast parser
/// leaves the text to the strict one.
Result<std::map<std::string, Invoice>> parseSavedMetadata(std::string text,
                                                          const std::string& path);

/// Reads the JSON value `value` into the listed record `*out` by the rules
/// above. The members are taken in the order of the text, so a repeated key
/// counts again; null leaves a field as it is (an array: empty). `where` is
/// the value's path in messages: invalid value for "invoices[1].seller.nip".
template <fields::Listed R>
Status ReadFields(const nlohmann::ordered_json& value, const std::string& where, R* out);

namespace metadata_reader {

using Json = nlohmann::ordered_json;

/// Go's rule for JSON keys: ASCII letters without case, and the Kelvin sign and
/// long s as k and s.
bool KeyEqualFold(std::string_view got, std::string_view want);
Failure WrongType(const std::string& where, std::string_view expected);
Status ReadLeaf(const Json& value, const std::string& where, std::string* out);
Status ReadLeaf(const Json& value, const std::string& where, bool* out);
Status ReadLeaf(const Json& value, const std::string& where, double* out);
Status ReadLeaf(const Json& value, const std::string& where, int32_t* out);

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
Status ReadValue(const Json& value, const std::string& where, T* out) {
  if constexpr (fields::Listed<T>) {
    return ReadFields(value, where, out);
  } else if constexpr (fields::kIsVector<T>) {
    if (value.is_null()) {
      out->clear();
      return Ok();
    }
    if (!value.is_array()) {
      return WrongType(where, "an array");
    }
    out->assign(value.size(), typename T::value_type{});
    for (size_t i = 0; i < value.size(); ++i) {
      if (Status read = ReadValue(value[i], where + "[" + std::to_string(i) + "]", &(*out)[i]);
          !read) {
        return read;
      }
    }
    return Ok();
  } else {
    return ReadLeaf(value, where, out);
  }
}

}  // namespace metadata_reader

template <fields::Listed R>
Status ReadFields(const nlohmann::ordered_json& value, const std::string& where, R* out) {
  using metadata_reader::WrongType;
  static constexpr auto kKeys = fields::Keys<R>();
  if (value.is_null()) {
    return Ok();
  }
  if (!value.is_object()) {
    return WrongType(where, "an object");
  }
  for (const auto& item : value.items()) {
    const auto& member = item.value();  // named, not a structured binding: lambdas capture it
    const int index = metadata_reader::FieldIndex(kKeys, item.key());
    if (index < 0) {
      continue;
    }
    const std::string inner =
        where.empty() ? std::string(kKeys[index]) : where + "." + std::string(kKeys[index]);
    Status read = Ok();
    fields::VisitField<R>(static_cast<size_t>(index), [&](const auto& field) {
      read = metadata_reader::ReadValue(member, inner, &(out->*field.member));
    });
    if (!read) {
      return read;
    }
  }
  return Ok();
}

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_METADATA_READER_H_
