/*
 * Builds the file name of an invoice and keeps the names of one pass apart. newFileName looks its
 * pattern up in kNamePatterns, joins date prefix, party or KSeF number and extension as raw text,
 * and hands that to sanitizeFileName as the last step. Party names come from shortCompany, which
 * lowers the case, strips legal forms and cuts by bytes; a character split by a cut stays broken
 * until sanitizeFileName replaces it. UniqueNames stands apart from that path and is the part that
 * keeps state between calls.
 */
#include "cli/files/file_naming.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "cli/output/go_quote.h"
#include "cli/text/case_fold.h"

namespace quorvel::cli {
namespace {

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

}  // namespace

Result<std::string> newFileName(std::string_view fileName, std::string_view format,
                                const Invoice& invoice) {
  // Parsed before the pattern is looked at, so a bad date is reported even for a pattern without a
  // date prefix, and ahead of an unknown pattern.
  Result<IssueDate> date = parseIssueDate(invoice.IssueDate);
  if (!date) {
    return date.error();
  }
  const auto* pattern = std::find_if(std::begin(kNamePatterns), std::end(kNamePatterns),
                                     [&](const NamePattern& p) { return p.name == fileName; });
  if (pattern == std::end(kNamePatterns)) {
    return Fail(fmt::format("unsupported file name pattern: {}", fileName));
  }
  std::string name;
  if (pattern->datePrefix) {
    name = fmt::format("{:04d}-{:02d}-", date->year, date->month);
  }
  switch (pattern->party) {
    case NamePattern::Party::kNone:
      name += invoice.KsefNumber;
      break;
    case NamePattern::Party::kSeller:
      name += shortSeller(invoice) + "-" + invoice.InvoiceNumber;
      break;
    case NamePattern::Party::kBuyer:
      name += shortBuyer(invoice) + "-" + invoice.InvoiceNumber;
      break;
  }
  name += '.';
  name += format;
  // Must come last: the invoice number goes in unescaped, so "abc-FV/1/2026.xml" still holds
  // slashes here and leaves as "abc-FV_1_2026.xml".
  return sanitizeFileName(name);
}

std::string shortSeller(const Invoice& invoice) {
  return shortCompany("seller", invoice.Seller.Name);
}

std::string shortBuyer(const Invoice& invoice) { return shortCompany("buyer", invoice.Buyer.Name); }

std::string shortCompany(std::string_view fallback, std::string_view name) {
  // Built once, on the first call. The forms pass through the same cleanSeparators as the name, so
  // that both sides compare in one spelling.
  static const std::vector<std::string> kEndings = [] {
    std::vector<std::string> endings;
    for (std::string_view form : kLegalForms) {
      endings.push_back(cleanSeparators(form));
    }
    return endings;
  }();
  std::string text = cleanSeparators(toLowerUnicode(name));
  // There is no stop after a match, so a later form may cut what an earlier one left. The match is
  // on bytes, not whole words: "mimosa" loses "sa". The size check keeps the subtraction from
  // wrapping below zero.
  for (const std::string& ending : kEndings) {
    if (text.size() >= ending.size() &&
        text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
      text.resize(text.size() - ending.size());
    }
  }
  // Cleaned again because cutting a form can leave a separator at the new end.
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
    // The 0x80 bound matters for the cast: U+012F cut to one byte would be 0x2F, a "/".
    const bool reserved =
        ch < 0x80 &&
        std::string_view(" \"*/:<>?\\|").find(static_cast<char>(ch)) != std::string_view::npos;
    const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
    const bool replaced = reserved || control;
    if (replaced) {
      // Width 1 tells a byte that is not valid UTF-8 from a real U+FFFD, which takes three bytes
      // and is copied as it stands.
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
  // ASCII spaces have become "_" by now and are kept; what is trimmed here is white space such as
  // U+00A0 or U+3000.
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
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that the last character
    // is decoded whole.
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
  // Runs after the white space is gone, so that the point in "name." followed by U+3000 is reached
  // too.
  while (end > begin && (out[end - 1] == '.' || out[end - 1] == ' ')) {
    --end;
  }
  if (end == begin) {
    return "file";
  }
  return out.substr(begin, end - begin);
}

std::string withNumberSuffix(std::string_view name, int n) {
  size_t dot = name.rfind('.');
  // A leading point starts no extension: ".hidden" becomes ".hidden-2", as "noext" becomes
  // "noext-2".
  if (dot == std::string_view::npos || dot == 0) {
    dot = name.size();
  }
  std::string out(name.substr(0, dot));
  out += '-';
  out += std::to_string(n);
  out += name.substr(dot);
  return out;
}

std::string UniqueNames::GiveFree(const std::string& wanted, const Held& held) {
  const auto free = [&](const std::string& name) { return given_.count(name) == 0 && !held(name); };
  if (free(wanted)) {
    given_.insert(wanted);
    return wanted;
  }
  // Starts at 2 for a name that clashes for the first time; later calls find the number stored.
  // The reference stays valid because nothing is added to the map before the last use.
  int& next = nextSuffix_.try_emplace(wanted, 2).first->second;
  std::string name = withNumberSuffix(wanted, next);
  while (!free(name)) {
    name = withNumberSuffix(wanted, ++next);
  }
  // Leaves the number after the one given. With "b-3.xml" held, "b.xml" gives "b.xml", "b-2.xml",
  // then "b-4.xml", and the next search starts at 5.
  ++next;
  given_.insert(name);
  return name;
}

}  // namespace quorvel::cli
