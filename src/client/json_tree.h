#ifndef QUORVEL_CLIENT_JSON_TREE_H_
#define QUORVEL_CLIENT_JSON_TREE_H_

// The tree behind a JsonObject (json_object.h), for the code that reads or
// writes its values.

#include <nlohmann/json.hpp>

#include "client/json_object.h"
#include "client/json_reader.h"

namespace quorvel {

struct JsonObject::Members : nlohmann::json::object_t {
  using nlohmann::json::object_t::object_t;
};

/// The members of `object` as the tree's object.
inline nlohmann::json::object_t& Tree(JsonObject& object) { return object.members(); }
inline const nlohmann::json::object_t& Tree(const JsonObject& object) { return object.members(); }

/// A parsed value as a tree, the form a record keeps of a key it does not
/// know: numbers become float64, a repeated key keeps its last value. Made
/// without recursion, however deep the value.
nlohmann::json ToTree(const JsonValue& value);

/// A deep copy made without recursion (nlohmann's own copy recurses once per
/// level, which a tree nested `kMaxJsonDepth` deep can turn into a stack
/// overflow).
nlohmann::json CopyJson(const nlohmann::json& source);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_TREE_H_
