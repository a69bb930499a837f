#include "client/json_dom.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace quorvel {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(sizeof(element) <= sizeof(JsonDomValue));
// Handles are filled and read with memcpy, which is valid only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<element>);

// Pages of answers are parsed one after another on the same thread: one
// parser keeps its buffers between them. Larger texts get a parser of their
// own, so that one huge answer does not hold its memory for the whole run.
constexpr size_t kSharedParserLimit = 8u << 20;

element Element(const unsigned char* handle) {
  element value;
  std::memcpy(static_cast<void*>(&value), handle, sizeof value);
  return value;
}

// Copies `item` into `handle` with one 16-byte store where the processor
// has one (SSE2), however the compiler holds the two halves.
void StoreWhole(unsigned char* handle, const element& item) {
#if defined(__SSE2__)
  static_assert(sizeof(element) == sizeof(__m128i));
  int64_t halves[2];
  std::memcpy(halves, static_cast<const void*>(&item), sizeof halves);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(handle), _mm_set_epi64x(halves[1], halves[0]));
#else
  std::memcpy(handle, static_cast<const void*>(&item), sizeof item);
#endif
}

// Whether the parser took the text. Running out of memory is no judgement on
// the text: it goes on as the allocation failure it is, so that the run ends
// with "out of memory" whichever allocation failed.
bool Parsed(simdjson::error_code error) {
  if (error == simdjson::MEMALLOC) {
    throw std::bad_alloc();
  }
  return error == simdjson::SUCCESS;
}

}  // namespace

// `parser` points at the thread's shared parser or at `own`, and `root` refers to the memory of
// whichever it is. That parser must not parse again while values of this document are in use.
struct JsonDocument::Impl {
  simdjson::dom::parser* parser = nullptr;
  std::optional<simdjson::dom::parser> own;
  std::string own_copy;
  bool holds_shared = false;
  element root;

  ~Impl() { Release(); }
  void Release() {
    // Only the holder clears the flag, so a document with its own parser cannot free the shared
    // one under another document. The flag is per thread: a holder has to be released on the
    // thread that parsed.
    if (holds_shared) {
      SharedInUse() = false;
      holds_shared = false;
    }
  }
  static simdjson::dom::parser& Shared() {
    thread_local simdjson::dom::parser shared;
    return shared;
  }
  static std::string& SharedCopy() {
    thread_local std::string copy;
    return copy;
  }
  static bool& SharedInUse() {
    thread_local bool in_use = false;
    return in_use;
  }
};

JsonDocument::JsonDocument() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
JsonDocument::~JsonDocument() = default;

static_assert(JsonDocument::kPadding == simdjson::SIMDJSON_PADDING);

void JsonDocument::ChooseParser(size_t size, bool shared) {
  impl_->Release();
  if (shared && size <= kSharedParserLimit && !Impl::SharedInUse()) {
    impl_->parser = &Impl::Shared();
    impl_->holds_shared = true;
    Impl::SharedInUse() = true;
  } else {
    impl_->own.emplace();
    impl_->parser = &*impl_->own;
  }
}

bool JsonDocument::Parse(std::string_view text) {
  ChooseParser(text.size());
  try {
    // The parser reads a little past the end of the text: it works on a
    // padded copy, kept between the pages that the shared parser reads.
    std::string& padded = impl_->holds_shared ? Impl::SharedCopy() : impl_->own_copy;
    padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(text);
    return Parsed(impl_->parser->parse(padded.data(), padded.size(), false).get(impl_->root));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

bool JsonDocument::ParseInPlace(std::string& text, bool shared) {
  ChooseParser(text.size(), shared);
  try {
    text.reserve(text.size() + kPadding);
    return Parsed(impl_->parser->parse(text.data(), text.size(), false).get(impl_->root));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

JsonDomValue JsonDocument::root() const {
  JsonDomValue value;
  std::memcpy(value.handle_, static_cast<const void*>(&impl_->root), sizeof(element));
  return value;
}

JsonDomValue::Kind JsonDomValue::kind() const {
  switch (Element(handle_).type()) {
    case element_type::ARRAY:
      return Kind::kArray;
    case element_type::OBJECT:
      return Kind::kObject;
    case element_type::INT64:
      return Kind::kInt64;
    // Only integers above the int64 range end here: 5 is kInt64, 9223372036854775808 is kUint64.
    case element_type::UINT64:
      return Kind::kUint64;
    case element_type::DOUBLE:
      return Kind::kDouble;
    case element_type::STRING:
      return Kind::kString;
    case element_type::BOOL:
      return Kind::kBool;
    case element_type::NULL_VALUE:
      break;
  }
  return Kind::kNull;
}

// value_unsafe skips the error check, so kind() must already have given the matching kind.
bool JsonDomValue::boolean() const { return Element(handle_).get_bool().value_unsafe(); }
int64_t JsonDomValue::int64() const { return Element(handle_).get_int64().value_unsafe(); }
uint64_t JsonDomValue::uint64() const { return Element(handle_).get_uint64().value_unsafe(); }

// Integers beyond 2^53 may round: 9007199254740993 gives 9007199254740992.
double JsonDomValue::number() const {
  const element value = Element(handle_);
  switch (value.type()) {
    case element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    default:
      return value.get_double().value_unsafe();
  }
}

std::string_view JsonDomValue::string() const {
  return Element(handle_).get_string().value_unsafe();
}

void JsonDomValue::Items(std::vector<JsonDomValue>* out) const {
  // Clearing keeps the capacity, so a caller can reuse one vector for many arrays. The slots get
  // handles into the same document, not copies of the data.
  out->clear();
  const simdjson::dom::array array = Element(handle_).get_array().value_unsafe();
  for (const element item : array) {
    JsonDomValue& slot = out->emplace_back();
    std::memcpy(slot.handle_, static_cast<const void*>(&item), sizeof item);
  }
}

void JsonDomValue::Members(std::vector<Member>* out) const {
  out->clear();
  const simdjson::dom::object object = Element(handle_).get_object().value_unsafe();
  for (const simdjson::dom::key_value_pair member : object) {
    Member& slot = out->emplace_back();
    slot.first = member.key;
    std::memcpy(slot.second.handle_, static_cast<const void*>(&member.value), sizeof(element));
  }
}

void JsonDomValue::VisitMembers(void (*visit)(void*, std::string_view, const JsonDomValue&),
                                void* context) const {
  const simdjson::dom::object object = Element(handle_).get_object().value_unsafe();
  JsonDomValue value;
  // The value is written as one 16-byte store: written in halves and then
  // read whole (a key_value_pair copied, or the visitor copying the value),
  // each member would wait for both halves to reach the cache.
  for (auto member = object.begin(), end = object.end(); member != end; ++member) {
    const element item = member.value();
    StoreWhole(value.handle_, item);
    visit(context, member.key(), value);
  }
}

// The parser caps nesting far below what would strain the stack.
nlohmann::json JsonDomValue::ToTree() const {
  switch (kind()) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return boolean();
    case Kind::kInt64:
    case Kind::kUint64:
    case Kind::kDouble:
      return number();
    case Kind::kString:
      // The bytes are copied, so the tree may outlive the document.
      return std::string(string());
    case Kind::kArray: {
      nlohmann::json array = nlohmann::json::array();
      std::vector<JsonDomValue> items;
      Items(&items);
      for (const JsonDomValue& item : items) {
        array.push_back(item.ToTree());
      }
      return array;
    }
    case Kind::kObject:
      break;
  }
  nlohmann::json object = nlohmann::json::object();
  std::vector<Member> members;
  Members(&members);
  for (const auto& [key, value] : members) {
    object[std::string(key)] = value.ToTree();  // a repeated key: the last value wins
  }
  return object;
}

}  // namespace quorvel
