/*
 * Loads invoice metadata from a JSON file into a map keyed by KSeF number. loadMetadata replaces
 * bytes that are not UTF-8, parses the text into a tree and has ReadFields fill the records from
 * it. The functions of metadata_reader compare keys without regard to case and read single values,
 * reporting a wrong type together with the place it was found.
 */
#include "cli/metadata_reader.h"

#include <fmt/format.h>

#include <exception>
#include <limits>
#include <utility>

#include "cli/go_quote.h"
#include "cli/input_file.h"

namespace quorvel::cli {
namespace metadata_reader {

// Compares keys without regard to case: "KSEFNUMBER" matches "ksefNumber". Folding covers the
// ASCII letters and the two characters outside ASCII that fold to one, the Kelvin sign for k and
// the long s for s. `want` must be ASCII, as it is compared byte by byte.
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
  // The library counts unsigned values as integers too, so they are tested first. 2147483648
  // passes the type test but not the limit and ends in the error below, as does 1.0.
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

}  // namespace

Result<std::map<std::string, Invoice>> loadMetadata(const std::string& path) {
  Result<std::string> text = readInputFile(path);
  if (!text) {
    return text.error();
  }
  // Bytes that are not UTF-8 read as U+FFFD inside strings (and stay an
  // error outside them), instead of failing the whole file.
  std::string repaired;
  for (size_t pos = 0; pos < text->size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(*text, pos, &ch);
    // A real U+FFFD in the file is three bytes wide; width 1 means an undecodable byte. The copy
    // starts at the first such byte, so a valid file is not copied.
    if (ch == kReplacementChar && width == 1) {
      if (repaired.empty()) {
        repaired.reserve(text->size() + 16);
        repaired.append(*text, 0, pos);
      }
      AppendUtf8(&repaired, kReplacementChar);
    } else if (!repaired.empty()) {
      repaired.append(*text, pos, width);
    }
    pos += width;
  }
  if (!repaired.empty()) {
    *text = std::move(repaired);
  }
  Metadata metadata;
  try {
    const metadata_reader::Json tree = metadata_reader::Json::parse(*text);
    std::string().swap(*text);  // the tree has it all now: a package's text is megabytes
    // A file holding just null gives an empty map.
    if (!tree.is_null() && !tree.is_object()) {
      return Fail("invalid metadata: expected an object");
    }
    if (Status read = ReadFields(tree, "", &metadata); !read) {
      return read.error();
    }
  } catch (const std::exception& e) {
    return Fail(ParserMessage(e));
  }
  std::map<std::string, Invoice> byNumber;
  for (Invoice& invoice : metadata.Invoices) {
    // Copied first because the invoice is moved in the same call. Of two invoices with one number
    // the later wins, and those without a number share the empty key.
    std::string number = invoice.KsefNumber;
    byNumber.insert_or_assign(std::move(number), std::move(invoice));
  }
  return byNumber;
}

}  // namespace quorvel::cli
