#ifndef QUORVEL_CLIENT_JSON_OBJECT_H_
#define QUORVEL_CLIENT_JSON_OBJECT_H_

// A record's loose JSON object, without the JSON library: records declare it,
// and only the code that reads or writes its values (the codec, json_tree.h)
// sees the tree behind it.

#include <cstddef>
#include <memory>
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

  JsonObject() noexcept;
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&& other) noexcept;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&& other) noexcept;
  ~JsonObject();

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
  std::unique_ptr<Members> members_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_JSON_OBJECT_H_
