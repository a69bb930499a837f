#include "cli/export/metadata_reader.h"

#include <fmt/format.h>

#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/files/input_file.h"
#include "cli/output/go_quote.h"
#include "client/json_dom.h"
#include "client/json_reader.h"

namespace quorvel::cli {
namespace metadata_reader {

bool KeyEqualFold(std::string_view got, std::string_view want) {
  size_t i = 0;
  for (const char w : want) {
    if (i >= got.size()) {
      return false;
    }
    char32_t ch;
    i += DecodeUtf8(got, i, &ch);
    const char lw = static_cast<char>(w | 0x20);
    if (ch < 0x80) {
      const char c = static_cast<char>(ch);
      if (c != w && !(lw >= 'a' && lw <= 'z' && (c | 0x20) == lw)) {
        return false;
      }
    } else if (!(ch == 0x212A && lw == 'k') && !(ch == 0x17F && lw == 's')) {
      return false;
    }
  }
  return i == got.size();
}

Failure WrongType(const std::string& where, std::string_view expected) {
  return Fail(fmt::format("invalid value for {}: expected {}", GoQuote(where), expected));
}

// Each leaf is left alone for null, like a JSON decoder into a record does,
// and fails for a value of another type.
Status ReadLeaf(const Json& value, const std::string& where, std::string* out) {
  if (value.is_string()) {
    *out = value.get_ref<const std::string&>();
  } else if (!value.is_null()) {
    return WrongType(where, "a string");
  }
  return Ok();
}

Status ReadLeaf(const Json& value, const std::string& where, bool* out) {
  if (value.is_boolean()) {
    *out = value.get<bool>();
  } else if (!value.is_null()) {
    return WrongType(where, "a boolean");
  }
  return Ok();
}

Status ReadLeaf(const Json& value, const std::string& where, double* out) {
  if (value.is_number()) {
    *out = value.get<double>();
  } else if (!value.is_null()) {
    return WrongType(where, "a number");
  }
  return Ok();
}

Status ReadLeaf(const Json& value, const std::string& where, int32_t* out) {
  if (value.is_null()) {
    return Ok();
  }
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      *out = static_cast<int32_t>(n);
      return Ok();
    }
  } else if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
      *out = static_cast<int32_t>(n);
      return Ok();
    }
  }
  return WrongType(where, "a 32-bit integer");
}

}  // namespace metadata_reader

namespace {

// The parser's message without the library's "[json.exception...] " tag.
std::string ParserMessage(const std::exception& e) {
  std::string_view text = e.what();
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("] ");
    if (close != std::string_view::npos) {
      text.remove_prefix(close + 2);
    }
  }
  return std::string(text);
}

// The fast parser's view of the same text, read by the same rules as the
// tree: false for anything those rules refuse (or that the view cannot tell
// apart), so that the tree gives the message.
template <class T>
bool FastReadValue(const JsonDomValue& value, T* out);

template <fields::Listed R>
bool FastReadFields(const JsonDomValue& value, R* out) {
  static constexpr auto kKeys = fields::Keys<R>();
  if (value.kind() == JsonDomValue::Kind::kNull) {
    return true;
  }
  if (value.kind() != JsonDomValue::Kind::kObject) {
    return false;
  }
  // The tree keeps a repeated key once, where it first stood, with its last
  // value: the members are taken the same way.
  std::vector<JsonDomValue::Member> members;
  value.Members(&members);
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size();) {
      if (members[j].first == members[i].first) {
        members[i].second = members[j].second;
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  // Plain names, not a structured binding: the lambda below captures them.
  for (const auto& entry : members) {
    const auto& key = entry.first;
    const JsonDomValue& member = entry.second;
    const int index = metadata_reader::FieldIndex(kKeys, key);
    if (index < 0) {
      continue;
    }
    bool read = false;
    fields::VisitField<R>(static_cast<size_t>(index), [&](const auto& field) {
      read = FastReadValue(member, &(out->*field.member));
    });
    if (!read) {
      return false;
    }
  }
  return true;
}

template <class T>
bool FastReadValue(const JsonDomValue& value, T* out) {
  using Kind = JsonDomValue::Kind;
  const Kind kind = value.kind();
  if constexpr (fields::Listed<T>) {
    return FastReadFields(value, out);
  } else if constexpr (fields::kIsVector<T>) {
    if (kind == Kind::kNull) {
      out->clear();
      return true;
    }
    if (kind != Kind::kArray) {
      return false;
    }
    std::vector<JsonDomValue> items;
    value.Items(&items);
    out->assign(items.size(), typename T::value_type{});
    for (size_t i = 0; i < items.size(); ++i) {
      if (!FastReadValue(items[i], &(*out)[i])) {
        return false;
      }
    }
    return true;
  } else {
    if (kind == Kind::kNull) {
      return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      if (kind != Kind::kString) {
        return false;
      }
      out->assign(value.string());
    } else if constexpr (std::is_same_v<T, bool>) {
      if (kind != Kind::kBool) {
        return false;
      }
      *out = value.boolean();
    } else if constexpr (std::is_same_v<T, double>) {
      if (kind != Kind::kInt64 && kind != Kind::kUint64 && kind != Kind::kDouble) {
        return false;
      }
      *out = value.number();
    } else {
      static_assert(std::is_same_v<T, int32_t>, "field type without a JSON form");
      if (kind != Kind::kInt64 || value.int64() < std::numeric_limits<int32_t>::min() ||
          value.int64() > std::numeric_limits<int32_t>::max()) {
        return false;
      }
      *out = static_cast<int32_t>(value.int64());
    }
    return true;
  }
}

bool FastReadDocument(const JsonDocument& document, Metadata* out) {
  Metadata metadata;
  if (document.root().kind() != JsonDomValue::Kind::kObject ||
      !FastReadFields(document.root(), &metadata)) {
    return false;
  }
  *out = std::move(metadata);
  return true;
}

// The text read by the fast parser, when it and the rules take it; the fast
// parser drops the sign of an integer -0, which the tree reads as an integer.
bool FastReadMetadata(std::string_view text, Metadata* out) {
  if (MayHoldNegativeZero(text)) {
    return false;
  }
  JsonDocument document;
  return document.Parse(text) && FastReadDocument(document, out);
}

std::map<std::string, Invoice> ByNumber(Metadata metadata) {
  std::map<std::string, Invoice> byNumber;
  for (Invoice& invoice : metadata.Invoices) {
    std::string number = invoice.KsefNumber;
    byNumber.insert_or_assign(std::move(number), std::move(invoice));
  }
  return byNumber;
}

}  // namespace

Result<std::map<std::string, Invoice>> loadMetadata(const std::string& path) {
  Result<std::string> text = readInputFile(path);
  if (!text) {
    return text.error();
  }
  return parseMetadata(*text);
}

Result<std::map<std::string, Invoice>> parseMetadata(std::string_view text) {
  // The fast parser takes only well-formed UTF-8 without lone surrogate
  // escapes, which the mending below leaves as it is.
  Metadata metadata;
  if (!FastReadMetadata(text, &metadata)) {
    // Inside strings, bytes that are not UTF-8 and lone UTF-16 surrogate
    // escapes read as U+FFFD, as in every other answer of the service,
    // instead of failing the whole file; outside them they stay an error.
    const std::optional<std::string> repaired = MendJsonStrings(text);
    if (repaired) {
      text = *repaired;
    }
    if (!repaired || !FastReadMetadata(text, &metadata)) {
      try {
        const metadata_reader::Json tree = metadata_reader::Json::parse(text);
        if (!tree.is_null() && !tree.is_object()) {
          return Fail("invalid metadata: expected an object");
        }
        if (Status read = ReadFields(tree, "", &metadata); !read) {
          return read.error();
        }
      } catch (const std::bad_alloc&) {
        throw;  // not the text's fault: the run ends with "out of memory"
      } catch (const std::exception& e) {
        return Fail(ParserMessage(e));
      }
    }
  }
  return ByNumber(std::move(metadata));
}

Result<std::map<std::string, Invoice>> parseSavedMetadata(std::string text,
                                                          const std::string& path) {
  if (MayHoldNegativeZero(text)) {
    return parseMetadata(text);
  }
  Metadata metadata;
  bool read = false;
  {
    JsonDocument document;
    if (!document.ParseInPlace(text)) {
      return parseMetadata(text);
    }
    std::string().swap(text);
    read = FastReadDocument(document, &metadata);
  }
  if (!read) {
    return loadMetadata(path);
  }
  return ByNumber(std::move(metadata));
}

}  // namespace quorvel::cli
