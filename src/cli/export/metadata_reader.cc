/*
 * Turns the text of a package's metadata into a map from KSeF number to invoice. The entry points
 * differ in where the text comes from and who owns it; each path parses it into a JsonDocument and
 * ends in ReadDocument, which fills a Metadata record through the header's templates and then keys
 * its invoices. Those templates call back into this code for plain values, key matching and
 * repeated keys.
 */
#include "cli/export/metadata_reader.h"

#include <fmt/format.h>

#include <cstddef>
#include <limits>
#include <utility>

#include "cli/files/input_file.h"
#include "cli/output/go_quote.h"

namespace quorvel::cli {
namespace metadata_reader {

// Steps through one code point of `got` for each byte of `want`, so the byte lengths may differ:
// the Kelvin sign takes three bytes for one k. This needs `want` to be ASCII.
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
      // Setting bit 0x20 also joins characters that are not letters, such as @ and the backquote,
      // so the range check keeps the folding to a-z.
      if (c != w && !(lw >= 'a' && lw <= 'z' && (c | 0x20) == lw)) {
        return false;
      }
    } else if (!(ch == 0x212A && lw == 'k') && !(ch == 0x17F && lw == 's')) {
      return false;
    }
  }
  // A key that goes on after `want` has ended is no match.
  return i == got.size();
}

// The root gives an empty text, so the first key gets no dot: the root, invoices, [1] and seller
// join as invoices[1].seller.
std::string Where::Text() const {
  std::string text = parent != nullptr ? parent->Text() : std::string();
  if (parent == nullptr) {
    return text;
  }
  if (key.empty()) {
    return text + "[" + std::to_string(index) + "]";
  }
  return text.empty() ? std::string(key) : text + "." + std::string(key);
}

// Returns false so that a reader can set the failure and return in one expression.
bool WrongType(const Where& where, std::string_view expected, Failed* failed) {
  *failed = Fail(fmt::format("invalid value for {}: expected {}", GoQuote(where.Text()), expected));
  return false;
}

// Each leaf is left alone for null, like a JSON decoder into a record does,
// and fails for a value of another type.
bool ReadLeaf(const JsonValue& value, const Where& where, std::string* out, Failed* failed) {
  if (value.kind() == JsonValue::Kind::kString) {
    out->assign(value.string());
    return true;
  }
  return value.kind() == JsonValue::Kind::kNull || WrongType(where, "a string", failed);
}

bool ReadLeaf(const JsonValue& value, const Where& where, bool* out, Failed* failed) {
  if (value.kind() == JsonValue::Kind::kBool) {
    *out = value.boolean();
    return true;
  }
  return value.kind() == JsonValue::Kind::kNull || WrongType(where, "a boolean", failed);
}

bool ReadLeaf(const JsonValue& value, const Where& where, double* out, Failed* failed) {
  switch (value.kind()) {
    case JsonValue::Kind::kInt64:
    case JsonValue::Kind::kUint64:
    case JsonValue::Kind::kDouble:
      *out = value.number();  // the integer -0 as 0, as an integer would be
      return true;
    case JsonValue::Kind::kNull:
      return true;
    default:
      return WrongType(where, "a number", failed);
  }
}

bool ReadLeaf(const JsonValue& value, const Where& where, int32_t* out, Failed* failed) {
  if (value.kind() == JsonValue::Kind::kNull) {
    return true;
  }
  // The range is checked before the cast, so 2147483648 is refused and does not wrap. Values of
  // kind kUint64 or kDouble are refused too.
  if (value.kind() == JsonValue::Kind::kInt64 &&
      value.int64() >= std::numeric_limits<int32_t>::min() &&
      value.int64() <= std::numeric_limits<int32_t>::max()) {
    *out = static_cast<int32_t>(value.int64());
    return true;
  }
  return WrongType(where, "a 32-bit integer", failed);
}

// Compares keys exactly, so spellings that differ in case stay apart and are read in turn. For
// ksefNumber A, KSEFNUMBER B, ksefNumber C this leaves ksefNumber C, KSEFNUMBER B, and the field
// ends as B.
void UniqueMembers(const JsonValue& value, std::vector<JsonValue::Member>* out) {
  value.Members(out);
  for (size_t i = 0; i < out->size(); ++i) {
    for (size_t j = i + 1; j < out->size();) {
      if ((*out)[j].first == (*out)[i].first) {
        (*out)[i].second = (*out)[j].second;
        // The next member moves into position j, so j must not advance here.
        out->erase(out->begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
}

}  // namespace metadata_reader

namespace {

Result<std::map<std::string, Invoice>> ReadDocument(const JsonDocument& document) {
  const JsonValue root = document.root();
  // Checked here because a failure from ReadFields would name the root by an empty path. A null
  // root passes and gives an empty map.
  if (root.kind() != JsonValue::Kind::kNull && root.kind() != JsonValue::Kind::kObject) {
    return Fail("invalid metadata: expected an object");
  }
  Metadata metadata;
  if (Status read = ReadFields(root, metadata_reader::Where{}, &metadata); !read) {
    return read.error();
  }
  std::map<std::string, Invoice> byNumber;
  for (Invoice& invoice : metadata.Invoices) {
    // Copied first, because the invoice that holds the number is moved into the map by the same
    // call.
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
  JsonDocument document;
  if (Status parsed = document.Parse(text); !parsed) {
    return parsed.error();
  }
  return ReadDocument(document);
}

Result<std::map<std::string, Invoice>> parseSavedMetadata(std::string text) {
  JsonDocument document;
  if (Status parsed = document.ParseInPlace(text); !parsed) {
    return parsed.error();
  }
  // Swapping with an empty string gives the buffer back before the records are built, where
  // clear() could keep its capacity. The document must not need `text` after parsing.
  std::string().swap(text);
  return ReadDocument(document);
}

}  // namespace quorvel::cli
