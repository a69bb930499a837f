#include "client/json_tree.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

using Json = nlohmann::json;

Json ToTree(const JsonValue& value) {
  using Kind = JsonValue::Kind;
  // The value itself, or an empty container for the loop below to fill.
  const auto shell = [](const JsonValue& node) -> Json {
    switch (node.kind()) {
      case Kind::kNull:
        return nullptr;
      case Kind::kBool:
        return node.boolean();
      case Kind::kInt64:
      case Kind::kUint64:
      case Kind::kDouble:
        return node.number();
      case Kind::kString:
        return std::string(node.string());
      case Kind::kArray:
        return Json::array();
      case Kind::kObject:
        break;
    }
    return Json::object();
  };
  const auto structured = [](const JsonValue& node) {
    return node.kind() == Kind::kArray || node.kind() == Kind::kObject;
  };
  struct Task {
    JsonValue from;
    Json* to;
  };
  Json root = shell(value);
  if (!structured(value)) {
    return root;
  }
  // The thread's scratch lists, kept between calls: most values kept are
  // small, and one allocation each would be most of their cost.
  thread_local std::vector<Task> pending;
  thread_local std::vector<JsonValue> items;
  thread_local std::vector<JsonValue::Member> members;
  thread_local std::vector<Task> filled;
  pending.clear();
  pending.push_back({value, &root});
  while (!pending.empty()) {
    const Task task = pending.back();
    pending.pop_back();
    filled.clear();
    if (task.from.kind() == Kind::kObject) {
      task.from.Members(&members);
      auto& object = task.to->get_ref<Json::object_t&>();
      for (const auto& [key, member] : members) {
        const auto placed = object.try_emplace(std::string(key));
        Json* slot = &placed.first->second;  // map nodes stay where they are
        *slot = shell(member);
        if (!placed.second) {  // a repeated key: its earlier value is not filled
          std::erase_if(filled, [slot](const Task& earlier) { return earlier.to == slot; });
        }
        filled.push_back({member, slot});
      }
    } else {
      task.from.Items(&items);
      auto& array = task.to->get_ref<Json::array_t&>();
      array.reserve(items.size());
      for (const JsonValue& item : items) {
        array.push_back(shell(item));
      }
      for (size_t i = 0; i < items.size(); ++i) {  // the array is complete: addresses hold
        filled.push_back({items[i], &array[i]});
      }
    }
    for (const Task& child : filled) {
      if (structured(child.from)) {
        pending.push_back(child);
      }
    }
  }
  // A huge value's lists go with it.
  constexpr size_t kKeptCapacity = 1024;
  const auto trim = [](auto& list) {
    if (list.capacity() > kKeptCapacity) {
      std::remove_reference_t<decltype(list)>().swap(list);
    }
  };
  trim(pending);
  trim(items);
  trim(members);
  trim(filled);
  return root;
}

Json CopyJson(const Json& source) {
  const auto shell = [](const Json& node) {
    return node.is_object() ? Json::object() : node.is_array() ? Json::array() : node;
  };
  Json root = shell(source);
  struct Task {
    const Json* from;
    Json* to;
  };
  std::vector<Task> pending;
  if (source.is_structured()) {
    pending.push_back({&source, &root});
  }
  while (!pending.empty()) {
    const Task task = pending.back();
    pending.pop_back();
    if (task.from->is_object()) {
      for (auto it = task.from->begin(); it != task.from->end(); ++it) {
        Json& slot = (*task.to)[it.key()];  // map nodes stay where they are
        slot = shell(*it);
        if (it->is_structured()) {
          pending.push_back({&*it, &slot});
        }
      }
      continue;
    }
    auto& items = task.to->get_ref<Json::array_t&>();
    items.reserve(task.from->size());
    for (const Json& item : *task.from) {
      items.push_back(shell(item));
    }
    for (size_t i = 0; i < items.size(); ++i) {  // the array is complete: addresses hold
      if (items[i].is_structured()) {
        pending.push_back({&(*task.from)[i], &items[i]});
      }
    }
  }
  return root;
}

}  // namespace quorvel
