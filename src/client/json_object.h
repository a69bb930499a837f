#ifndef QUORVEL_CLIENT_JSON_OBJECT_H_
#define QUORVEL_CLIENT_JSON_OBJECT_H_

// A record's loose JSON object, without the JSON library: records declare it,
// and only the code that reads or writes its values (the codec, json_tree.h)
// sees the tree behind it.

#include <cstddef>
#include <string_view>

namespace quorvel {

/// A JSON object, keys in byte order: what `ToMap` gives and what a record
/// keeps of the keys it does not know. Its copies do not recurse, so values
/// nested deeply by the service are safe to copy with the record. An empty
/// object holds no memory.
class JsonObject {
 public:
  /// The members as a tree (json_tree.h).
  struct Members;

  JsonObject() noexcept = default;
  JsonObject(const JsonObject& other);
  // The moves and the end of an empty object are inline: a record read or
  // moved keeps its empty object without a call.
  JsonObject(JsonObject&& other) noexcept : members_(other.members_) { other.members_ = nullptr; }
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&& other) noexcept {
    if (this != &other) {
      Members* old = members_;
      members_ = other.members_;
      other.members_ = nullptr;
      if (old != nullptr) {
        Destroy(old);
      }
    }
    return *this;
  }
  ~JsonObject() {
    if (members_ != nullptr) {
      Destroy(members_);
    }
  }

  bool empty() const;
  size_t size() const;
  /// 1 when `key` is a member, else 0.
  size_t count(std::string_view key) const;
  void clear();

  /// The members, made empty on first use.
  Members& members();
  /// The members; an empty object's are shared and empty.
  const Members& members() const;

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  static void Destroy(Members* members) noexcept;

  Members* members_ = nullptr;  // owned; none while empty
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_OBJECT_H_
