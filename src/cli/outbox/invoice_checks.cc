/*
 * Runs a fixed table of checks over the bytes of one invoice and gathers what they find in a
 * report, problems before warnings. checkInvoice walks the table: the byte checks come first, and
 * once one of them marks the document unreadable the later stages are skipped. Otherwise the
 * document is scanned once, and the remaining checks look up elements by their path in that scan.
 * Amounts are compared as whole grosz, with a tolerance that grows with the number of invoice
 * lines. A check reports through Findings, which stamps the severity of its table row on whatever
 * is added.
 */
#include "cli/outbox/invoice_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cli/outbox/invoice_schema.h"
#include "cli/output/output.h"
#include "cli/package/issue_date.h"

namespace quorvel::cli {
namespace {

// The namespaces of the invoice forms KSeF takes.
struct InvoiceForm {
  std::string_view name;
  // Compared with the root namespace character by character, the closing slash included.
  std::string_view uri;
};
// A further form needs a row here, and also a change to the message in CheckForm, which spells out
// the known forms itself.
constexpr InvoiceForm kForms[] = {
    {"FA(2)", "http://crd.gov.pl/wzor/2023/06/29/12648/"},
    {"FA(3)", "http://crd.gov.pl/wzor/2025/06/25/13775/"},
};

// These paths are the keys of the scan: element names from the root down, joined by slashes,
// without namespace prefixes.
constexpr std::string_view kSellerNip = "/Faktura/Podmiot1/DaneIdentyfikacyjne/NIP";
constexpr std::string_view kBuyerNip = "/Faktura/Podmiot2/DaneIdentyfikacyjne/NIP";
constexpr std::string_view kInvoiceNumber = "/Faktura/Fa/P_2";
constexpr std::string_view kIssueDate = "/Faktura/Fa/P_1";
constexpr std::string_view kTotalDue = "/Faktura/Fa/P_15";
constexpr std::string_view kInvoiceKind = "/Faktura/Fa/RodzajFaktury";
// Repeats once per invoice line; its count scales the tolerance for the totals.
constexpr std::string_view kLines = "/Faktura/Fa/FaWiersz";
constexpr std::string_view kAttachment = "/Faktura/Zalacznik";
// Ends in a slash, so appending an element name gives a full path and cutting off its length from
// a path leaves the name.
constexpr std::string_view kAmountsParent = "/Faktura/Fa/";

// What the checks see of one invoice.
struct CheckInput {
  std::string_view bytes;
  const InvoiceScan* scan = nullptr;  // set for the checks of a parsed document
  // Null when the caller has no schema; the schema check then adds nothing.
  const InvoiceSchema* schema = nullptr;
};

// Where a check puts what it finds.
class Findings {
 public:
  // The list is borrowed and must outlive this object. The severity is fixed here, so the same
  // check code can yield a problem in one row and a warning in another, as CheckNip does.
  Findings(std::vector<Finding>* into, Severity severity) : into_(into), severity_(severity) {}
  void Add(XmlPlace place, std::string message) {
    into_->push_back({severity_, std::move(place), std::move(message)});
  }
  // Set by a check after which the bytes cannot be parsed as XML.
  bool unreadable = false;

 private:
  std::vector<Finding>* into_;
  Severity severity_;
};

// When a check can run: on the bytes alone, on the scan of a document that
// could be read, or only on a well-formed one.
enum class Stage { kBytes, kParsed, kWellFormed };

// One row of the table. `run` is a plain function pointer, so a check keeps nothing between
// invoices and sees no more than its CheckInput.
struct InvoiceCheck {
  std::string_view name;
  Severity severity;
  Stage stage;
  void (*run)(const CheckInput& input, Findings& found);
};

// --- texts --------------------------------------------------------------------

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips the four blanks of XML and no others. The result is a view into the argument, and a text
// of blanks alone becomes empty, which Required relies on to treat a blank element as missing.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsXmlSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A text of the file inside a message.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += EscapeControl(text);
  quoted += '"';
  return quoted;
}

int LineAt(std::string_view bytes, size_t offset) {
  return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
}

// Null when nothing stands at the path. The pointer leads into the scan and is good as long as the
// scan lives unchanged.
const XmlText* FirstAt(const InvoiceScan& scan, std::string_view path) {
  auto it = scan.first.find(path);
  return it == scan.first.end() ? nullptr : &it->second;
}

int CountAt(const InvoiceScan& scan, std::string_view path) {
  const XmlText* first = FirstAt(scan, path);
  return first == nullptr ? 0 : first->count;
}

// The parent element of `path`, for a place where an element is missing.
XmlPlace ParentPlace(const InvoiceScan& scan, std::string_view path) {
  // Climbs one level at a time to the nearest ancestor that exists: for /Faktura/Fa/P_2 it tries
  // /Faktura/Fa, then /Faktura. It stops at the leading slash, which also keeps `slash - 1` from
  // wrapping around. With no ancestor found the place is a default one.
  for (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (const XmlText* parent = FirstAt(scan, path.substr(0, slash))) {
      return parent->place;
    }
  }
  return {};
}

// --- bytes ----------------------------------------------------------------------

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// rfind with position 0 tests for a prefix without searching the rest of the file.
bool StartsWithUtf16Mark(std::string_view bytes) {
  return bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0;
}

// Applies the larger limit, which holds for any invoice. The smaller one has to wait for the scan,
// as the bytes alone do not tell whether there is an attachment.
void CheckSize(const CheckInput& input, Findings& found) {
  if (input.bytes.size() > kMaxInvoiceWithAttachmentsSize) {
    found.Add({}, fmt::format("the file has {} bytes, more than the 3 MB KSeF takes even for an "
                              "invoice with attachments",
                              input.bytes.size()));
    found.unreadable = true;  // not worth parsing
  }
}

// A UTF-8 mark is a finding but leaves the text readable, so the later checks still run. A UTF-16
// mark ends the matter, since those checks read the bytes as UTF-8.
void CheckByteOrderMark(const CheckInput& input, Findings& found) {
  if (input.bytes.rfind(kUtf8Mark, 0) == 0) {
    found.Add({}, "the file starts with a byte-order mark, which KSeF refuses");
  } else if (StartsWithUtf16Mark(input.bytes)) {
    found.Add({}, "the file is UTF-16 (it starts with a byte-order mark); KSeF takes UTF-8 only");
    found.unreadable = true;
  }
}

// The length of the UTF-8 sequence at `i` and its code point, or 0 when the
// bytes there are no valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view bytes, size_t i, char32_t* code) {
  // The index must lie inside the text. The cast matters because char may be signed, and a
  // negative byte would spoil the comparisons and shifts below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  // The smallest code point that needs a sequence of this length; a smaller value is an overlong
  // form. C0 AF decodes to 0x2F, below 0x80, and is refused.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    // Either a continuation byte without a lead or a lead byte that UTF-8 does not have.
    return 0;
  }
  // The text ends inside the sequence. This test has to precede the loop, which reads the bytes
  // that follow.
  if (i + length > bytes.size()) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // `code` is left untouched on failure, so callers must look at the length first.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return length;
}

// The encoding named by the XML declaration at the start, or "" for none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.rfind(kUtf8Mark, 0) == 0) {
    bytes.remove_prefix(kUtf8Mark.size());
  }
  if (bytes.rfind("<?xml", 0) != 0) {
    return "";
  }
  // Without a closing "?>" find gives npos and the head is the whole text.
  const std::string_view head = bytes.substr(0, bytes.find("?>"));
  size_t pos = head.find("encoding");
  if (pos == std::string_view::npos) {
    return "";
  }
  pos = head.find_first_of("\"'", pos);
  if (pos == std::string_view::npos) {
    return "";
  }
  // The value ends at the same kind of quote that opened it, so encoding='UTF-8' works as well as
  // double quotes. An unclosed value counts as no declaration.
  const size_t end = head.find(head[pos], pos + 1);
  return std::string(head.substr(pos + 1, end == std::string_view::npos ? 0 : end - pos - 1));
}

// Lowers A to Z by hand, so the result does not depend on the locale.
bool IsUtf8Label(std::string_view label) {
  std::string lower;
  for (char c : label) {
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return lower == "utf-8" || lower == "utf8";
}

void CheckUtf8(const CheckInput& input, Findings& found) {
  // The mark's own bytes FF and FE are no valid UTF-8 and would bring a second finding for the
  // same cause.
  if (StartsWithUtf16Mark(input.bytes)) {
    return;  // the byte-order mark said it
  }
  const std::string declared = DeclaredEncoding(input.bytes);
  // No declaration is fine, as XML then defaults to UTF-8. A wrong name is reported but does not
  // end the check, since the bytes may be UTF-8 all the same.
  if (!declared.empty() && !IsUtf8Label(declared)) {
    found.Add({}, fmt::format("the XML declaration names the encoding {}; KSeF takes UTF-8 only",
                              Quoted(declared)));
  }
  char32_t code = 0;
  // The step is the length of the sequence just decoded, so a length of 0 has to leave the loop or
  // it would never end.
  for (size_t i = 0; i < input.bytes.size();) {
    const size_t length = DecodeUtf8(input.bytes, i, &code);
    if (length == 0) {
      // The offset in the message counts from 0, the line from 1. The path is "/" because no
      // element is known before the document is parsed.
      found.Add({LineAt(input.bytes, i), "/"},
                fmt::format("byte {} is no valid UTF-8 (byte 0x{:02X})", i,
                            static_cast<unsigned char>(input.bytes[i])));
      found.unreadable = true;
      return;
    }
    i += length;
  }
}

// What XML 1.0 forbids outright (a parser stops there), and what it
// discourages and KSeF refuses: DEL, the C1 controls and the noncharacters.
enum class CharacterRule { kAllowed, kForbidden, kRefused };

CharacterRule RuleFor(char32_t c) {
  if (c < 0x20) {
    return c == '\t' || c == '\n' || c == '\r' ? CharacterRule::kAllowed
                                               : CharacterRule::kForbidden;
  }
  // Has to come before the mask test below, which matches these two as well and would class them
  // as merely refused.
  if (c == 0xFFFE || c == 0xFFFF) {
    return CharacterRule::kForbidden;
  }
  // The mask test catches the last two code points of each plane: 0x1FFFE & 0xFFFE is 0xFFFE, and
  // so is 0x1FFFF & 0xFFFE.
  if ((c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
    return CharacterRule::kRefused;
  }
  return CharacterRule::kAllowed;
}

// Reports one finding for the whole file, with the first offending character and the number of
// others, so a file full of them does not flood the report.
void CheckCharacters(const CheckInput& input, Findings& found) {
  if (StartsWithUtf16Mark(input.bytes)) {
    return;
  }
  std::optional<std::pair<size_t, char32_t>> first;
  size_t more = 0;
  // Tracked over all the characters and not just the first: a refused one may come first and a
  // forbidden one later, and the latter still stops a parser.
  bool forbidden = false;
  char32_t code = 0;
  for (size_t i = 0; i < input.bytes.size();) {
    const size_t length = DecodeUtf8(input.bytes, i, &code);
    if (length == 0) {
      // Characters noted so far are dropped with this return. The document is already marked
      // unreadable by the UTF-8 check, which runs earlier in the table.
      return;  // the UTF-8 check said it
    }
    if (const CharacterRule rule = RuleFor(code); rule != CharacterRule::kAllowed) {
      forbidden = forbidden || rule == CharacterRule::kForbidden;
      if (first) {
        ++more;
      } else {
        first.emplace(i, code);
      }
    }
    i += length;
  }
  if (!first) {
    return;
  }
  // The cast is needed because fmt does not format a char32_t as a number.
  std::string message = fmt::format("character U+{:04X} is not allowed in an invoice",
                                    static_cast<uint32_t>(first->second));
  if (more > 0) {
    message += fmt::format(" ({} more such characters follow)", more);
  }
  found.Add({LineAt(input.bytes, first->first), "/"}, std::move(message));
  found.unreadable = found.unreadable || forbidden;
}

// --- the document -------------------------------------------------------------

void CheckWellFormed(const CheckInput& input, Findings& found) {
  // The scan is set for this stage. This check is the one that also runs on a failed scan, and its
  // finding explains why the checks after it are skipped.
  if (!input.scan->wellFormed) {
    found.Add(input.scan->errorPlace, "not well-formed XML: " + EscapeControl(input.scan->error));
  }
}

void CheckSizeWithoutAttachments(const CheckInput& input, Findings& found) {
  // A file of exactly the limit passes. One Zalacznik element is enough to leave the matter to the
  // larger limit in CheckSize.
  if (input.bytes.size() > kMaxInvoiceSize && CountAt(*input.scan, kAttachment) == 0) {
    found.Add({}, fmt::format("the file has {} bytes, more than the 1 MB KSeF takes for an "
                              "invoice without attachments",
                              input.bytes.size()));
  }
}

void CheckInstructions(const CheckInput& input, Findings& found) {
  for (const auto& [target, place] : input.scan->instructions) {
    found.Add(place, fmt::format("processing instruction <?{}?> is not allowed in an invoice",
                                 EscapeControl(target)));
  }
}

void CheckForm(const CheckInput& input, Findings& found) {
  const InvoiceScan& scan = *input.scan;
  // Name and namespace both have to match, so a Faktura element in another namespace is refused
  // too.
  const bool known = scan.rootName == "Faktura" &&
                     std::any_of(std::begin(kForms), std::end(kForms),
                                 [&](const InvoiceForm& f) { return f.uri == scan.rootNamespace; });
  if (!known) {
    const XmlText* root = FirstAt(scan, "/" + scan.rootName);
    found.Add(root != nullptr ? root->place : XmlPlace{},
              fmt::format("the root element {} in namespace {} is no known invoice form "
                          "(FA(2) or FA(3))",
                          EscapeControl(scan.rootName), Quoted(scan.rootNamespace)));
  }
}

// The place and trimmed text of a required element, or a finding that it is
// missing.
const XmlText* Required(const InvoiceScan& scan, std::string_view path, std::string_view what,
                        Findings& found) {
  // An absent element is reported at its nearest existing ancestor, a blank one at its own place.
  // The element comes back with its text as read, so callers trim it again.
  const XmlText* element = FirstAt(scan, path);
  if (element == nullptr || Trimmed(element->text).empty()) {
    found.Add(element != nullptr ? element->place : ParentPlace(scan, path),
              fmt::format("{} is missing", what));
    return nullptr;
  }
  return element;
}

// The shape is tested first, so a number of the wrong length is not blamed on its check digit, and
// one NIP yields at most one finding.
void CheckNip(const XmlText& element, std::string_view whose, Findings& found) {
  const std::string_view nip = Trimmed(element.text);
  if (nip.size() != 10 ||
      !std::all_of(nip.begin(), nip.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    found.Add(element.place, fmt::format("{} NIP {} is not ten digits", whose, Quoted(nip)));
  } else if (!IsValidNip(nip)) {
    found.Add(element.place, fmt::format("{} NIP {} has a wrong check digit", whose, Quoted(nip)));
  }
}

void CheckSellerNip(const CheckInput& input, Findings& found) {
  if (const XmlText* nip =
          Required(*input.scan, kSellerNip, "the seller's NIP (Podmiot1)", found)) {
    CheckNip(*nip, "the seller's", found);
  }
}

// An absent element adds nothing, but one that is present and empty does get the ten-digit
// finding.
void CheckBuyerNip(const CheckInput& input, Findings& found) {
  // A buyer without a Polish NIP names itself otherwise.
  if (const XmlText* nip = FirstAt(*input.scan, kBuyerNip)) {
    CheckNip(*nip, "the buyer's", found);
  }
}

void CheckInvoiceNumber(const CheckInput& input, Findings& found) {
  (void)Required(*input.scan, kInvoiceNumber, "the invoice number (P_2)", found);
}

void CheckIssueDate(const CheckInput& input, Findings& found) {
  const XmlText* date = Required(*input.scan, kIssueDate, "the issue date (P_1)", found);
  // The null test comes first, as Required has already reported a missing date.
  if (date != nullptr && !parseIssueDate(Trimmed(date->text)).has_value()) {
    found.Add(date->place, fmt::format("the issue date (P_1) {} is no real date (yyyy-mm-dd)",
                                       Quoted(Trimmed(date->text))));
  }
}

void CheckSchema(const CheckInput& input, Findings& found) {
  if (input.schema == nullptr) {
    return;
  }
  // Taken by non-const reference so that the place can be moved out of the error into the finding.
  for (SchemaError& error : input.schema->Validate(input.bytes)) {
    found.Add(std::move(error.place), "schema: " + EscapeControl(error.message));
  }
}

// --- totals -----------------------------------------------------------------------

// An amount of at most two decimals in grosz; nothing for another text (the
// schema's matter) or an amount beyond 10^15.
std::optional<long long> Grosze(std::string_view text) {
  // Works on digits and never on floating point, so no cent is lost. "-12.5" gives 12, then 125
  // with one decimal, then 1250 after padding, and returns -1250.
  text = Trimmed(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  long long units = 0;
  size_t digits = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    // With 15 digits before the point and two after it the result stays below 10^17, which leaves
    // room in a long long for the multiplication by a rate in VatOf. Leading zeros count as
    // digits.
    if (digits >= 15) {
      return std::nullopt;
    }
    units = units * 10 + (text[i] - '0');
  }
  // Refuses an empty text, a lone minus, a leading plus and ".5".
  if (digits == 0) {
    return std::nullopt;
  }
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++decimals > 2) {
        return std::nullopt;
      }
      units = units * 10 + (text[i] - '0');
    }
    // Refuses a point with nothing after it, as in "12.".
    if (decimals == 0) {
      return std::nullopt;
    }
  }
  // Anything left over makes the text no amount, such as "1,50" or "10 PLN".
  if (i != text.size()) {
    return std::nullopt;
  }
  // Pads to two decimals, so that "7" becomes 700 and "7.5" becomes 750.
  for (; decimals < 2; ++decimals) {
    units *= 10;
  }
  return negative ? -units : units;
}

std::string Amount(long long grosze) {
  // The sign is printed apart from the digits because -5 / 100 is 0 and would lose it; -5 has to
  // come out as "-0.05".
  const long long whole = grosze < 0 ? -grosze : grosze;
  return fmt::format("{}{}.{:02}", grosze < 0 ? "-" : "", whole / 100, whole % 100);
}

// Amounts rounded line by line can drift from a figure computed on the sum, so the allowance grows
// with the lines. An invoice without lines gets the allowance of one.
long long Tolerance(const InvoiceScan& scan) {
  return kGroszPerLine * std::max(1, CountAt(scan, kLines));
}

// The amounts of the invoice under /Faktura/Fa whose names start with `prefix`
// ("P_13_", "P_14_"), without those in PLN of a foreign-currency invoice
// (the "W" ones), by name.
std::vector<std::pair<std::string_view, std::pair<long long, const XmlText*>>> AmountsNamed(
    const InvoiceScan& scan, std::string_view prefix) {
  std::vector<std::pair<std::string_view, std::pair<long long, const XmlText*>>> amounts;
  const std::string start = std::string(kAmountsParent) + std::string(prefix);
  // The paths are sorted, so those with the prefix form one run that begins at the lower bound,
  // and the loop can end at the first path without it.
  for (auto it = scan.first.lower_bound(start);
       it != scan.first.end() && it->first.rfind(start, 0) == 0; ++it) {
    const std::string_view name = std::string_view(it->first).substr(kAmountsParent.size());
    // A slash means an element inside an amount, not an amount of its own.
    if (name.find('/') != std::string_view::npos || name.back() == 'W') {
      continue;
    }
    // A text that is no amount is left out without a finding. The names and pointers in the result
    // lead into the scan, which has to outlive it.
    if (std::optional<long long> grosze = Grosze(it->second.text)) {
      amounts.push_back({name, {*grosze, &it->second}});
    }
  }
  return amounts;
}

// Adds nothing when the total is absent or unreadable, or when there are no net or VAT amounts to
// compare it with.
void CheckTotal(const CheckInput& input, Findings& found) {
  const InvoiceScan& scan = *input.scan;
  const XmlText* total = FirstAt(scan, kTotalDue);
  if (total == nullptr) {
    return;
  }
  // The settlement of advances states what is left to pay, not the sum.
  if (const XmlText* kind = FirstAt(scan, kInvoiceKind)) {
    const std::string_view value = Trimmed(kind->text);
    if (value == "ROZ" || value == "KOR_ROZ") {
      return;
    }
  }
  const std::optional<long long> due = Grosze(total->text);
  const auto nets = AmountsNamed(scan, "P_13_");
  const auto taxes = AmountsNamed(scan, "P_14_");
  if (!due || (nets.empty() && taxes.empty())) {
    return;
  }
  long long sum = 0;
  for (const auto& [name, amount] : nets) {
    sum += amount.first;
  }
  for (const auto& [name, amount] : taxes) {
    sum += amount.first;
  }
  // The difference counts in both directions. Net 100.00 and VAT 23.00 add up to 12300, so a total
  // due of 123.01 is off by 1 grosz.
  if (std::llabs(sum - *due) > Tolerance(scan)) {
    found.Add(total->place,
              fmt::format("the total due P_15 {} differs from the net and VAT amounts "
                          "(P_13_x and P_14_x), which add up to {}",
                          Amount(*due), Amount(sum)));
  }
}

// The VAT rates in percent that each numbered pair of net and VAT amounts
// stands for; the lower of two is the rate of the years before 2011.
struct RatePair {
  std::string_view net;
  std::string_view vat;
  // The first rate is the one the message quotes and computes the expected VAT from.
  std::array<int, 2> rates;
};
// The last row names 5 twice because an entry left out would be 0, and a rate of 0% would accept a
// VAT of zero.
constexpr RatePair kRatePairs[] = {
    {"P_13_1", "P_14_1", {23, 22}},
    {"P_13_2", "P_14_2", {8, 7}},
    {"P_13_3", "P_14_3", {5, 5}},
};

long long VatOf(long long net, int rate) {
  const long long scaled = net * rate;
  // Integer division cuts toward zero, so the half is added away from zero first. A net of 1050 at
  // 23% is 24150, then 24200 / 100 = 242; for -1050 it is -242.
  return (scaled >= 0 ? scaled + 50 : scaled - 50) / 100;  // half a grosz away from zero
}

void CheckRates(const CheckInput& input, Findings& found) {
  const InvoiceScan& scan = *input.scan;
  const long long tolerance = Tolerance(scan);
  for (const RatePair& pair : kRatePairs) {
    const XmlText* netText = FirstAt(scan, std::string(kAmountsParent) + std::string(pair.net));
    const XmlText* vatText = FirstAt(scan, std::string(kAmountsParent) + std::string(pair.vat));
    // Both halves of a pair are needed for a comparison; a pair with one missing is passed over.
    if (netText == nullptr || vatText == nullptr) {
      continue;
    }
    const std::optional<long long> net = Grosze(netText->text);
    const std::optional<long long> vat = Grosze(vatText->text);
    if (!net || !vat) {
      continue;
    }
    // One fitting rate is enough: net 100.00 with VAT 22.00 fits the second rate of the first
    // pair.
    const bool matches = std::any_of(pair.rates.begin(), pair.rates.end(), [&](int rate) {
      return std::llabs(VatOf(*net, rate) - *vat) <= tolerance;
    });
    if (!matches) {
      found.Add(vatText->place,
                fmt::format("the VAT {} {} is not {}% of the net {} {} ({} expected)", pair.vat,
                            Amount(*vat), pair.rates[0], pair.net, Amount(*net),
                            Amount(VatOf(*net, pair.rates[0]))));
    }
  }
}

// Every check, in the order its findings are printed: what KSeF refuses
// first, then what it takes but an accountant should hear of.
constexpr InvoiceCheck kChecks[] = {
    {"size", Severity::kProblem, Stage::kBytes, CheckSize},
    {"byte-order mark", Severity::kProblem, Stage::kBytes, CheckByteOrderMark},
    {"UTF-8", Severity::kProblem, Stage::kBytes, CheckUtf8},
    {"characters", Severity::kProblem, Stage::kBytes, CheckCharacters},
    {"well-formed", Severity::kProblem, Stage::kParsed, CheckWellFormed},
    {"size without attachments", Severity::kProblem, Stage::kWellFormed,
     CheckSizeWithoutAttachments},
    {"processing instructions", Severity::kProblem, Stage::kWellFormed, CheckInstructions},
    {"invoice form", Severity::kProblem, Stage::kWellFormed, CheckForm},
    {"seller NIP", Severity::kProblem, Stage::kWellFormed, CheckSellerNip},
    {"invoice number", Severity::kProblem, Stage::kWellFormed, CheckInvoiceNumber},
    {"issue date", Severity::kProblem, Stage::kWellFormed, CheckIssueDate},
    {"schema", Severity::kProblem, Stage::kWellFormed, CheckSchema},
    {"buyer NIP", Severity::kWarning, Stage::kWellFormed, CheckBuyerNip},
    {"total due", Severity::kWarning, Stage::kWellFormed, CheckTotal},
    {"VAT by rate", Severity::kWarning, Stage::kWellFormed, CheckRates},
};

}  // namespace

// Repeats the test for ten digits so that it can be called on any text. The first nine digits are
// weighted and summed, and the sum modulo 11 must equal the tenth: for 1234563218 the sum is 118,
// the remainder 8 and the last digit 8.
bool IsValidNip(std::string_view nip) {
  static constexpr int kWeights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  if (nip.size() != 10 ||
      !std::all_of(nip.begin(), nip.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) {
    sum += kWeights[i] * (nip[i] - '0');
  }
  return sum % 11 == nip[9] - '0';  // a remainder of 10 matches no digit
}

// Null when there are no findings or just warnings. The pointer leads into `findings` and is lost
// when that vector changes or the report goes away.
const Finding* CheckReport::FirstProblem() const {
  auto it = std::find_if(findings.begin(), findings.end(),
                         [](const Finding& f) { return f.severity == Severity::kProblem; });
  return it == findings.end() ? nullptr : &*it;
}

size_t CheckReport::Count(Severity severity) const {
  return static_cast<size_t>(std::count_if(
      findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

CheckReport checkInvoice(std::string_view document, const InvoiceSchema* schema) {
  CheckReport report;
  bool unreadable = false;
  std::optional<InvoiceScan> scan;
  // The byte checks must stay ahead of the others in the table: the first later check triggers the
  // scan, and `unreadable` has to be settled by then.
  for (const InvoiceCheck& check : kChecks) {
    if (check.stage != Stage::kBytes) {
      if (unreadable) {
        continue;
      }
      if (!scan) {
        // Done at the first check that needs it and kept for the rest, so the document is scanned
        // at most once, and not at all when it is unreadable.
        scan = scanInvoice(document);
      }
      if (check.stage == Stage::kWellFormed && !scan->wellFormed) {
        continue;
      }
    }
    // A fresh object per check, so `unreadable` starts false each time and is gathered below,
    // while the findings go to one shared list in table order.
    Findings found(&report.findings, check.severity);
    check.run({document, scan ? &*scan : nullptr, schema}, found);
    unreadable = unreadable || found.unreadable;
  }
  // Also filled from a document that is not well-formed, as the scan exists then too. For an
  // unreadable one the facts keep their defaults.
  if (scan) {
    report.facts = invoiceFactsOf(*scan);
  }
  return report;
}

std::string FindingText(const Finding& finding) {
  return fmt::format("line {}: {}: {}", finding.place.line, EscapeControl(finding.place.path),
                     finding.message);
}

// The same text with the severity in front, for output that mixes problems and warnings.
std::string FindingLine(const Finding& finding) {
  return fmt::format("{}: {}", finding.severity == Severity::kProblem ? "problem" : "warning",
                     FindingText(finding));
}

}  // namespace quorvel::cli
