#include "cli/file_naming.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "cli/download_files.h"
#include "cli/go_quote.h"
#include "cli/input_file.h"
#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

struct LowerRun {
  char32_t lo;
  char32_t hi;
  int32_t delta;
  uint32_t stride;
};

#include "cli/file_naming.inc"

bool IsLetterOrDigit(char32_t ch) {
  if (ch < 0x80) {
    return (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
  }
  const auto* end = std::end(kLettersAndDigits);
  const auto* it = std::upper_bound(std::begin(kLettersAndDigits), end, ch,
                                    [](char32_t c, const CodeRange& r) { return c < r.lo; });
  return it != std::begin(kLettersAndDigits) && ch <= (it - 1)->hi;
}

char32_t ToLower(char32_t ch) {
  if (ch < 0x80) {
    return ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch;
  }
  const auto* it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), ch,
                                    [](char32_t c, const LowerRun& r) { return c < r.lo; });
  if (it == std::begin(kLowerRuns)) {
    return ch;
  }
  const LowerRun& run = *(it - 1);
  if (ch > run.hi || (ch - run.lo) % run.stride != 0) {
    return ch;
  }
  return static_cast<char32_t>(static_cast<int32_t>(ch) + run.delta);
}

// Legal forms cut off the end of a company name, tried in this order.
constexpr std::string_view kLegalForms[] = {
    "prosta spółka akcyjna",
    "spółka akcyjna",
    "spółka cywilna",
    "spółka jawna",
    "spółka komandytowa",
    "spółka komandytowo-akcyjna",
    "s a",
    "s c",
    "s j",
    "s k",
    "sa",
    "sp a",
    "sp c",
    "sp j",
    "sp k",
    "sp jawna",
    "sp z oo",
    "sp z o o",
    "sp zoo",
    "spółka z ograniczoną odpowiedzialnoscią",
    "spółka z ograniczona odpowiedzialnoscią spółka komandytowa",
    "spółka z ograniczona odpowiedzialnoscią spółka komandytowo-akcyjna",
};

// --- _metadata.json -------------------------------------------------------

using Json = nlohmann::ordered_json;

// Go's rule for JSON keys: ASCII letters without case, and the Kelvin sign and
// long s as k and s.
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

template <size_t N>
int FieldIndex(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (size_t i = 0; i < N; ++i) {
    if (keys[i] == key) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (KeyEqualFold(key, keys[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

Failure WrongType(const std::string& where, std::string_view expected) {
  return Fail(fmt::format("invalid value for {}: expected {}", GoQuote(where), expected));
}

// Each Read* leaves its target alone for null, like a JSON decoder into a
// record does, and fails for a value of another type.
Status ReadString(const Json& v, const std::string& where, std::string* out) {
  if (v.is_string()) {
    *out = v.get_ref<const std::string&>();
  } else if (!v.is_null()) {
    return WrongType(where, "a string");
  }
  return Ok();
}

Status ReadBool(const Json& v, const std::string& where, bool* out) {
  if (v.is_boolean()) {
    *out = v.get<bool>();
  } else if (!v.is_null()) {
    return WrongType(where, "a boolean");
  }
  return Ok();
}

Status ReadDouble(const Json& v, const std::string& where, double* out) {
  if (v.is_number()) {
    *out = v.get<double>();
  } else if (!v.is_null()) {
    return WrongType(where, "a number");
  }
  return Ok();
}

Status ReadInt32(const Json& v, const std::string& where, int32_t* out) {
  if (v.is_null()) {
    return Ok();
  }
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      *out = static_cast<int32_t>(n);
      return Ok();
    }
  } else if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
      *out = static_cast<int32_t>(n);
      return Ok();
    }
  }
  return WrongType(where, "a 32-bit integer");
}

// Calls `field(index, value, where)` for every member of an object whose key
// names one of `keys`.
template <size_t N, class Fn>
Status ReadObject(const Json& v, const std::string& where,
                  const std::array<std::string_view, N>& keys, Fn field) {
  if (v.is_null()) {
    return Ok();
  }
  if (!v.is_object()) {
    return WrongType(where, "an object");
  }
  for (const auto& [key, value] : v.items()) {
    const int index = FieldIndex(keys, key);
    if (index >= 0) {
      const std::string inner =
          where.empty() ? std::string(keys[index]) : where + "." + std::string(keys[index]);
      if (Status read = field(index, value, inner); !read) {
        return read;
      }
    }
  }
  return Ok();
}

template <class T, class Fn>
Status ReadArray(const Json& v, const std::string& where, std::vector<T>* out, Fn element) {
  if (v.is_null()) {
    out->clear();
    return Ok();
  }
  if (!v.is_array()) {
    return WrongType(where, "an array");
  }
  out->assign(v.size(), T{});
  for (size_t i = 0; i < v.size(); ++i) {
    if (Status read = element(v[i], fmt::format("{}[{}]", where, i), &(*out)[i]); !read) {
      return read;
    }
  }
  return Ok();
}

Status ReadIdentifier(const Json& v, const std::string& where, Identifier* out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"type", "value"};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) {
    return ReadString(f, w, i == 0 ? &out->Type : &out->Value);
  });
}

Status ReadSeller(const Json& v, const std::string& where, Seller* out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"nip", "name"};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) {
    return ReadString(f, w, i == 0 ? &out->Nip : &out->Name);
  });
}

Status ReadBuyer(const Json& v, const std::string& where, Buyer* out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"identifier", "name"};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) {
    return i == 0 ? ReadIdentifier(f, w, &out->Identifier) : ReadString(f, w, &out->Name);
  });
}

Status ReadFormCode(const Json& v, const std::string& where, FormCode* out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"systemCode", "schemaVersion", "value"};
  std::string* fields[] = {&out->SystemCode, &out->SchemaVersion, &out->Value};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) {
    return ReadString(f, w, fields[i]);
  });
}

Status ReadThirdSubject(const Json& v, const std::string& where, ThirdSubjects* out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"identifier", "name", "role"};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) -> Status {
    switch (i) {
      case 0:
        return ReadIdentifier(f, w, &out->Identifier);
      case 1:
        return ReadString(f, w, &out->Name);
      default:
        return ReadInt32(f, w, &out->Role);
    }
  });
}

Status ReadInvoice(const Json& v, const std::string& where, Invoice* out) {
  static constexpr std::array<std::string_view, 19> kKeys = {
      "issueDate",     "permanentStorageDate", "invoicingDate", "acquisitionDate",
      "ksefNumber",    "invoiceNumber",        "seller",        "buyer",
      "netAmount",     "grossAmount",          "vatAmount",     "currency",
      "invoicingMode", "invoiceType",          "formCode",      "isSelfInvoicing",
      "hasAttachment", "invoiceHash",          "thirdSubjects"};
  return ReadObject(v, where, kKeys, [&](int i, const Json& f, const std::string& w) -> Status {
    switch (i) {
      case 0:
        return ReadString(f, w, &out->IssueDate);
      case 1:
        return ReadString(f, w, &out->PermanentStorageDate);
      case 2:
        return ReadString(f, w, &out->InvoicingDate);
      case 3:
        return ReadString(f, w, &out->AcquisitionDate);
      case 4:
        return ReadString(f, w, &out->KsefNumber);
      case 5:
        return ReadString(f, w, &out->InvoiceNumber);
      case 6:
        return ReadSeller(f, w, &out->Seller);
      case 7:
        return ReadBuyer(f, w, &out->Buyer);
      case 8:
        return ReadDouble(f, w, &out->NetAmount);
      case 9:
        return ReadDouble(f, w, &out->GrossAmount);
      case 10:
        return ReadDouble(f, w, &out->VatAmount);
      case 11:
        return ReadString(f, w, &out->Currency);
      case 12:
        return ReadString(f, w, &out->InvoicingMode);
      case 13:
        return ReadString(f, w, &out->InvoiceType);
      case 14:
        return ReadFormCode(f, w, &out->FormCode);
      case 15:
        return ReadBool(f, w, &out->IsSelfInvoicing);
      case 16:
        return ReadBool(f, w, &out->HasAttachment);
      case 17:
        return ReadString(f, w, &out->InvoiceHash);
      default:
        return ReadArray(f, w, &out->ThirdSubjects, ReadThirdSubject);
    }
  });
}

Status ReadMetadata(const Json& v, Metadata* out) {
  static constexpr std::array<std::string_view, 1> kKeys = {"invoices"};
  if (!v.is_null() && !v.is_object()) {
    return Fail("invalid metadata: expected an object");
  }
  return ReadObject(v, "", kKeys, [&](int, const Json& f, const std::string& w) {
    return ReadArray(f, w, &out->Invoices, ReadInvoice);
  });
}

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

// --- issue dates ----------------------------------------------------------

constexpr std::string_view kDateLayout = "2006-01-02";

// Quotes a date text the way the date parser's messages do: bytes outside
// printable ASCII as \xhh.
std::string QuoteDate(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
      }
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

Failure CannotParse(std::string_view value, std::string_view rest, std::string_view element) {
  return Fail(fmt::format("parsing time {} as {}: cannot parse {} as {}", QuoteDate(value),
                          QuoteDate(kDateLayout), QuoteDate(rest), QuoteDate(element)));
}

Failure OutOfRange(std::string_view value, std::string_view what) {
  return Fail(fmt::format("parsing time {}: {} out of range", QuoteDate(value), what));
}

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Two digits, as the zero-padded month and day of the layout require.
bool TwoDigits(std::string_view* rest, int* value) {
  if (!IsDigitAt(*rest, 0) || !IsDigitAt(*rest, 1)) {
    return false;
  }
  *value = ((*rest)[0] - '0') * 10 + ((*rest)[1] - '0');
  rest->remove_prefix(2);
  return true;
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
    const Json tree = Json::parse(*text);
    std::string().swap(*text);  // the tree has it all now: a package's text is megabytes
    if (Status read = ReadMetadata(tree, &metadata); !read) {
      return read.error();
    }
  } catch (const std::exception& e) {
    return Fail(ParserMessage(e));
  }
  std::map<std::string, Invoice> byNumber;
  for (Invoice& invoice : metadata.Invoices) {
    std::string number = invoice.KsefNumber;
    byNumber.insert_or_assign(std::move(number), std::move(invoice));
  }
  return byNumber;
}

Result<IssueDate> parseIssueDate(std::string_view text) {
  IssueDate date;
  std::string_view rest = text;
  if (rest.size() < 4 || !IsDigitAt(rest, 0) || !IsDigitAt(rest, 1) || !IsDigitAt(rest, 2) ||
      !IsDigitAt(rest, 3)) {
    return CannotParse(text, rest, "2006");
  }
  date.year =
      (rest[0] - '0') * 1000 + (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
  rest.remove_prefix(4);
  if (rest.empty() || rest[0] != '-') {
    return CannotParse(text, rest, "-");
  }
  rest.remove_prefix(1);
  std::string_view hold = rest;
  if (!TwoDigits(&rest, &date.month)) {
    return CannotParse(text, hold, "01");
  }
  if (date.month < 1 || date.month > 12) {
    return OutOfRange(text, "month");
  }
  if (rest.empty() || rest[0] != '-') {
    return CannotParse(text, rest, "-");
  }
  rest.remove_prefix(1);
  hold = rest;
  if (!TwoDigits(&rest, &date.day)) {
    return CannotParse(text, hold, "02");
  }
  if (!rest.empty()) {
    return Fail(fmt::format("parsing time {}: extra text: {}", QuoteDate(text), QuoteDate(rest)));
  }
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return OutOfRange(text, "day");
  }
  return date;
}

Result<std::string> newFileName(std::string_view fileName, std::string_view format,
                                std::string_view path, const Invoice& invoice) {
  Result<IssueDate> date = parseIssueDate(invoice.IssueDate);
  if (!date) {
    return date.error();
  }
  std::string name;
  if (fileName == "ksefnum") {
    name = fmt::format("{}.{}", invoice.KsefNumber, format);
  } else if (fileName == "yyyy-mm-ksefnum") {
    name = fmt::format("{:04d}-{:02d}-{}.{}", date->year, date->month, invoice.KsefNumber, format);
  } else if (fileName == "seller-num") {
    name = fmt::format("{}-{}.{}", shortSeller(invoice), invoice.InvoiceNumber, format);
  } else if (fileName == "yyyy-mm-seller-num") {
    name = fmt::format("{:04d}-{:02d}-{}-{}.{}", date->year, date->month, shortSeller(invoice),
                       invoice.InvoiceNumber, format);
  } else if (fileName == "buyer-num") {
    name = fmt::format("{}-{}.{}", shortBuyer(invoice), invoice.InvoiceNumber, format);
  } else if (fileName == "yyyy-mm-buyer-num") {
    name = fmt::format("{:04d}-{:02d}-{}-{}.{}", date->year, date->month, shortBuyer(invoice),
                       invoice.InvoiceNumber, format);
  } else {
    return Fail(fmt::format("unsupported file name pattern: {}", fileName));
  }
  const size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? "." : path.substr(0, slash + 1);
  return cleanPath(std::string(dir) + "/" + sanitizeFileName(name));
}

std::string shortSeller(const Invoice& invoice) {
  return shortCompany("seller", invoice.Seller.Name);
}

std::string shortBuyer(const Invoice& invoice) { return shortCompany("buyer", invoice.Buyer.Name); }

std::string shortCompany(std::string_view fallback, std::string_view name) {
  static const std::vector<std::string> kEndings = [] {
    std::vector<std::string> endings;
    for (std::string_view form : kLegalForms) {
      endings.push_back(cleanSeparators(form));
    }
    return endings;
  }();
  std::string text = cleanSeparators(toLowerUnicode(name));
  for (const std::string& ending : kEndings) {
    if (text.size() >= ending.size() &&
        text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
      text.resize(text.size() - ending.size());
    }
  }
  const std::string cleaned = cleanSeparators(text);
  std::vector<std::string> words;
  for (size_t pos = 0; pos < cleaned.size();) {
    size_t end = cleaned.find(' ', pos);
    if (end == std::string::npos) {
      end = cleaned.size();
    }
    words.emplace_back(cleaned.substr(pos, end - pos));
    pos = end + 1;
  }
  if (words.empty()) {
    return std::string(fallback);
  }
  if (words.size() == 1) {
    return limitString(words[0], 12);
  }
  return shortFromWords(words, 6, 2);
}

std::string cleanSeparators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    if (IsLetterOrDigit(ch)) {
      if (gap && !out.empty()) {
        out.push_back(' ');
      }
      gap = false;
      out.append(text.substr(pos, width));
    } else {
      gap = true;
    }
    pos += width;
  }
  return out;
}

std::string shortFromWords(const std::vector<std::string>& words, size_t maxLength,
                           size_t maxWords) {
  std::string out;
  for (size_t i = 0; i < words.size() && i < maxWords; ++i) {
    if (i > 0) {
      out.push_back('_');
    }
    out.append(limitString(words[i], maxLength));
  }
  return out;
}

std::string limitString(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string sanitizeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(name, pos, &ch);
    const bool reserved =
        ch < 0x80 &&
        std::string_view(" \"*/:<>?\\|").find(static_cast<char>(ch)) != std::string_view::npos;
    const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
    const bool replaced = reserved || control;
    if (replaced) {
      out.push_back('_');
    } else if (ch == kReplacementChar && width == 1) {
      AppendUtf8(&out, kReplacementChar);
    } else {
      out.append(name.substr(pos, width));
    }
    pos += width;
  }
  // Unicode white space off both ends, then points and spaces off the end.
  size_t begin = 0;
  while (begin < out.size()) {
    char32_t ch;
    const size_t width = DecodeUtf8(out, begin, &ch);
    if (!IsUnicodeSpace(ch)) {
      break;
    }
    begin += width;
  }
  size_t end = out.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t ch;
    DecodeUtf8(out, start, &ch);
    if (!IsUnicodeSpace(ch)) {
      break;
    }
    end = start;
  }
  while (end > begin && (out[end - 1] == '.' || out[end - 1] == ' ')) {
    --end;
  }
  if (end == begin) {
    return "file";
  }
  return out.substr(begin, end - begin);
}

std::string toLowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const size_t width = DecodeUtf8(text, pos, &ch);
    if (ch == kReplacementChar && width == 1) {
      AppendUtf8(&out, kReplacementChar);
    } else {
      const char32_t lower = ToLower(ch);
      if (lower == ch) {
        out.append(text.substr(pos, width));
      } else {
        AppendUtf8(&out, lower);
      }
    }
    pos += width;
  }
  return out;
}

}  // namespace quorvel::cli
