#include "client/json_object.h"

#include <string>
#include <utility>

#include "client/json_reader.h"
#include "client/json_tree.h"

namespace quorvel {

JsonObject::JsonObject() noexcept = default;

JsonObject::JsonObject(const JsonObject& other) {
  if (other.empty()) {
    return;
  }
  members_ = std::make_unique<Members>();
  for (const auto& [key, value] : *other.members_) {
    members_->emplace_hint(members_->end(), key, CopyJson(value));
  }
}

JsonObject::JsonObject(JsonObject&& other) noexcept = default;

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;

JsonObject::~JsonObject() = default;

bool JsonObject::empty() const { return members_ == nullptr || members_->empty(); }

size_t JsonObject::size() const { return members_ == nullptr ? 0 : members_->size(); }

size_t JsonObject::count(std::string_view key) const {
  return members_ == nullptr ? 0 : members_->count(std::string(key));
}

void JsonObject::clear() { members_.reset(); }

JsonObject::Members& JsonObject::members() {
  if (members_ == nullptr) {
    members_ = std::make_unique<Members>();
  }
  return *members_;
}

const JsonObject::Members& JsonObject::members() const {
  static const Members kNone;
  return members_ == nullptr ? kNone : *members_;
}

bool operator==(const JsonObject& a, const JsonObject& b) {
  return static_cast<const nlohmann::json::object_t&>(a.members()) ==
         static_cast<const nlohmann::json::object_t&>(b.members());
}

}  // namespace quorvel
