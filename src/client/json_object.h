#ifndef QUORVEL_CLIENT_JSON_OBJECT_H_
#define QUORVEL_CLIENT_JSON_OBJECT_H_

#include <nlohmann/json.hpp>
#include <utility>

#include "client/json_reader.h"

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

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_OBJECT_H_
