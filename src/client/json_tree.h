#ifndef QUORVEL_CLIENT_JSON_TREE_H_
#define QUORVEL_CLIENT_JSON_TREE_H_

// The tree behind a JsonObject (json_object.h), for the code that reads or
// writes its values.

#include <nlohmann/json.hpp>

#include "client/json_object.h"

namespace quorvel {

struct JsonObject::Members : nlohmann::json::object_t {
  using nlohmann::json::object_t::object_t;
};

/// The members of `object` as the tree's object.
inline nlohmann::json::object_t& Tree(JsonObject& object) { return object.members(); }
inline const nlohmann::json::object_t& Tree(const JsonObject& object) { return object.members(); }

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_TREE_H_
