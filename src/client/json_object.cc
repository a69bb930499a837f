/*
 * Owns the members through a raw pointer that stays null until mutable access first allocates
 * them, so readers treat null and an allocated but empty tree alike.
 */
#include "client/json_object.h"

#include <memory>
#include <string>
#include <utility>

#include "client/json_tree.h"

namespace quorvel {

JsonObject::JsonObject(const JsonObject& other) {
  if (other.empty()) {
    return;
  }
  // Frees a half-built copy if a later step throws, since the destructor does not run for an
  // unfinished constructor.
  auto copy = std::make_unique<Members>();
  for (const auto& [key, value] : *other.members_) {
    // The source iterates in key order, so the end is the right hint for each insertion.
    copy->emplace_hint(copy->end(), key, CopyJson(value));
  }
  members_ = copy.release();
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    // Copying first leaves this object unchanged if the copy throws.
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void JsonObject::Destroy(Members* members) noexcept { delete members; }

bool JsonObject::empty() const { return members_ == nullptr || members_->empty(); }

size_t JsonObject::size() const { return members_ == nullptr ? 0 : members_->size(); }

size_t JsonObject::count(std::string_view key) const {
  return members_ == nullptr ? 0 : members_->count(std::string(key));
}

void JsonObject::clear() {
  if (members_ != nullptr) {
    Destroy(members_);
    members_ = nullptr;
  }
}

JsonObject::Members& JsonObject::members() {
  if (members_ == nullptr) {
    members_ = new Members();
  }
  return *members_;
}

const JsonObject::Members& JsonObject::members() const {
  static const Members kNone;
  return members_ == nullptr ? kNone : *members_;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
  // Null and an allocated empty tree compare equal.
  return static_cast<const nlohmann::json::object_t&>(a.members()) ==
         static_cast<const nlohmann::json::object_t&>(b.members());
}

}  // namespace quorvel
