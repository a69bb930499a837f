/*
 * Turns a record into JSON along two parallel roads that keep the same rules. ToMap and ToJson
 * call each other to build a tree, while WriteRecord and Write call each other to stream text into
 * one JsonWriter. On both roads a nil optional field is left out, a nil required field becomes
 * null, and an entry in AdditionalProperties takes the place of a field with the same key. The
 * tree road has no way to report a failure; the text road passes up the first failing Status, and
 * Marshal then drops the partial text.
 */
#ifndef QUORVEL_CLIENT_RECORD_WRITE_H_
#define QUORVEL_CLIENT_RECORD_WRITE_H_

// The writers of a record (see record.h): `ToMap` gives it as a JSON object,
// `Marshal` as compact JSON text with keys in byte order.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/json_object.h"
#include "client/json_tree.h"
#include "client/json_writer.h"
#include "client/model_ksef_invoice_version.h"
#include "client/record_fields.h"
#include "client/result.h"
#include "client/timestamp.h"
#include "client/utils.h"

namespace quorvel::record {

// ---- To map ----

template <class T>
nlohmann::json ToJson(const T& value);

template <Record R>
JsonObject ToMap(const R& record) {
  JsonObject map;
  nlohmann::json::object_t& members = Tree(map);
  ForEachField<R>([&](const auto& field) {
    const auto& stored = record.*field.member;
    if (field.required || !IsNil(stored)) {
      members[std::string(field.key)] = ToJson(stored);
    }
  });
  // Runs after the fields so that the assignment overwrites: a field code of 5 with an extra code
  // of 1.0 ends as 1.0.
  for (const auto& [key, value] : Tree(record.AdditionalProperties)) {
    members[key] = CopyJson(value);
  }
  return map;
}

template <class T>
nlohmann::json ToJson(const T& value) {
  if constexpr (Record<T>) {
    JsonObject map = ToMap(value);
    return nlohmann::json(std::move(Tree(map)));
  } else if constexpr (kIsList<T>) {
    if (!value) {
      return nullptr;
    }
    // A default-made json is null, so an empty list needs an explicit array to come out as [] and
    // stay distinct from a nil one.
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

// Merges two sorted runs, the field keys in kOrder and the extras in their map. With fields code
// and description and extras a, code and zz, it writes a, the extra code, description, then zz. On
// failure the object is left open, so the caller must discard the text so far.
template <Record R>
Status WriteRecord(JsonWriter& writer, const R& record) {
  static constexpr auto kOrder = SortedByKey<R>();
  static constexpr auto kKeys = Keys<R>();
  const nlohmann::json::object_t& extra = Tree(record.AdditionalProperties);
  auto next_extra = extra.begin();
  Status status = Ok();
  const auto write_extras_before = [&](std::string_view key, bool inclusive) {
    while (status && next_extra != extra.end()) {
      // Compares by bytes, as the map orders its std::string keys; the merge needs both runs in
      // the same order.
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
    // The exclusive pass above stops at an equal key, so a clash shows here. If writing the extra
    // fails, status keeps the error and the next check returns it.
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
    // The scalar branches match exact types, so a field of int64_t, for instance, stops the build
    // here until it gets a branch.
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

}  // namespace quorvel::record

#endif  // QUORVEL_CLIENT_RECORD_WRITE_H_
