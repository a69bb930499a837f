#include "client/json_reader.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using Json = nlohmann::json;

// Parser messages may quote the input; keep them to a readable length.
constexpr size_t kMaxMessageBytes = 200;

std::string CleanParserMessage(std::string message) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (!message.empty() && message[0] == '[') {
    const size_t end = message.find("] ");
    if (end != std::string::npos) {
      message.erase(0, end + 2);
    }
  }
  if (message.size() > kMaxMessageBytes) {
    size_t cut = kMaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    message.resize(cut);
    message += "...";
  }
  return message;
}

// Builds the tree from parser events and stops the parse as soon as the
// nesting gets too deep, before anything that deep exists.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json* root) : root_(root) {}

  bool null() { return Put(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return Put(Json(value)) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return Put(Json(value)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(Json(value)) != nullptr; }
  bool number_float(Json::number_float_t value, const std::string& /*text*/) {
    return Put(Json(value)) != nullptr;
  }
  bool string(std::string& value) { return Put(Json(std::move(value))) != nullptr; }
  bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(size_t /*size*/) { return Open(Json::object()); }
  bool key(std::string& key) {
    slot_ = &(*open_.back())[std::move(key)];  // a repeated key: the last value wins
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(size_t /*size*/) { return Open(Json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(size_t /*position*/, const std::string& /*last_token*/,
                   const Json::exception& error) {
    error_ = CleanParserMessage(error.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool Open(Json container) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = "JSON nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    Json* placed = Put(std::move(container));
    open_.push_back(placed);
    return true;
  }

  // Places a value where the parser is; returns where it landed. A pointer to
  // an array element stays valid: the array grows only after it is closed.
  Json* Put(Json value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  Json* root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  Json root;
  TreeBuilder builder(&root);
  try {
    if (!Json::sax_parse(text, &builder)) {
      return Fail(builder.error().empty() ? "invalid JSON" : builder.error());
    }
  } catch (const std::exception& e) {
    return Fail(CleanParserMessage(e.what()));
  }
  return root;
}

const char* JsonKindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "binary";
    case Json::value_t::discarded:
      break;
  }
  return "invalid value";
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

void NumbersToDouble(Json* tree) {
  std::vector<Json*> pending{tree};  // no recursion: trees may nest deeply
  while (!pending.empty()) {
    Json* node = pending.back();
    pending.pop_back();
    if (node->is_number_integer()) {  // signed and unsigned
      *node = node->get<double>();
    } else if (node->is_structured()) {
      for (auto& child : *node) {
        pending.push_back(&child);
      }
    }
  }
}

bool KeyEqualsIgnoringCase(std::string_view key, std::string_view field_key) {
  const auto lower = [](unsigned char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  size_t i = 0;
  for (const char f : field_key) {
    const unsigned char want = lower(static_cast<unsigned char>(f));
    if (i >= key.size()) {
      return false;
    }
    if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
      i += 3;
      continue;
    }
    if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {  // LATIN SMALL LETTER LONG S
      i += 2;
      continue;
    }
    if (lower(static_cast<unsigned char>(key[i])) != want) {
      return false;
    }
    ++i;
  }
  return i == key.size();
}

}  // namespace quorvel
