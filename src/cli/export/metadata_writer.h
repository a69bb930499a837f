#ifndef QUORVEL_CLI_EXPORT_METADATA_WRITER_H_
#define QUORVEL_CLI_EXPORT_METADATA_WRITER_H_

// Writes a listed record (field_list.h) as a JSON object: every key, in the
// listed order, whatever its value. Header-only, so that the sandbox and the
// benchmarks write packages the way the program reads them.

#include <cstdint>
#include <string>
#include <type_traits>

#include "cli/export/field_list.h"
#include "client/json_writer.h"
#include "client/result.h"

namespace quorvel::cli {

template <fields::Listed R>
Status WriteFields(JsonWriter& writer, const R& record);

/// One value of a field. Fails only on an amount JSON cannot carry (NaN, ±Inf).
template <class T>
Status WriteField(JsonWriter& writer, const T& value) {
  if constexpr (fields::Listed<T>) {
    return WriteFields(writer, value);
  } else if constexpr (fields::kIsVector<T>) {
    writer.BeginArray();
    for (const auto& item : value) {
      if (Status status = WriteField(writer, item); !status) {
        return status;
      }
    }
    writer.EndArray();
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.String(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return writer.Double(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.Bool(value);
  } else {
    static_assert(std::is_same_v<T, int32_t>, "field type without a JSON form");
    writer.Int(value);
  }
  return Ok();
}

template <fields::Listed R>
Status WriteFields(JsonWriter& writer, const R& record) {
  Status status = Ok();
  writer.BeginObject();
  fields::ForEachField<R>([&](const auto& field) {
    if (status) {
      writer.Key(field.key);
      status = WriteField(writer, record.*field.member);
    }
  });
  if (!status) {
    return status;
  }
  writer.EndObject();
  return Ok();
}

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_METADATA_WRITER_H_
