#ifndef QUORVEL_CLI_FILES_FILE_NAMING_H_
#define QUORVEL_CLI_FILES_FILE_NAMING_H_

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/export/metadata.h"
#include "cli/package/issue_date.h"
#include "client/result.h"

namespace quorvel::cli {

/// One file name pattern of --file-name: "[yyyy-mm-]" then the KSeF number,
/// or a party's short name, "-" and the invoice number; then "." and the
/// format.
struct NamePattern {
  enum class Party { kNone, kSeller, kBuyer };

  std::string_view name;
  bool datePrefix;  // the issue date's "yyyy-mm-" first
  Party party;      // kNone: the KSeF number
};

/// Every pattern, in the order that usage and completions offer them.
inline constexpr NamePattern kNamePatterns[] = {
    {"ksefnum", false, NamePattern::Party::kNone},
    {"yyyy-mm-ksefnum", true, NamePattern::Party::kNone},
    {"buyer-num", false, NamePattern::Party::kBuyer},
    {"yyyy-mm-buyer-num", true, NamePattern::Party::kBuyer},
    {"seller-num", false, NamePattern::Party::kSeller},
    {"yyyy-mm-seller-num", true, NamePattern::Party::kSeller},
};

/// The names of `kNamePatterns`, the values --file-name accepts.
inline constexpr auto kNamePatternNames = [] {
  std::array<std::string_view, std::size(kNamePatterns)> names{};
  for (size_t i = 0; i < names.size(); ++i) {
    names[i] = kNamePatterns[i].name;
  }
  return names;
}();

/// The new file name of an invoice: the name that the pattern `fileName`
/// (one of `kNamePatterns`) and the extension `format` give, sanitized, so a
/// plain file name (no "/", never "." or ".."). Fails when the issue date is
/// not a date, whatever the pattern.
Result<std::string> newFileName(std::string_view fileName, std::string_view format,
                                const Invoice& invoice);

/// Short names of the seller and the buyer, "seller" and "buyer" when
/// nothing is left of them.
std::string shortSeller(const Invoice& invoice);
std::string shortBuyer(const Invoice& invoice);

/// A company name without its legal form, lower case, at most two words of
/// 6 bytes or one word of 12 bytes; `fallback` when nothing is left.
std::string shortCompany(std::string_view fallback, std::string_view name);

/// The first `maxWords` words, each cut to `maxLength` bytes, joined by "_".
std::string shortFromWords(const std::vector<std::string>& words, size_t maxLength,
                           size_t maxWords);

/// The first `n` bytes of `text` (a cut may split a character).
std::string limitString(std::string_view text, size_t n);

/// A name that is safe on common file systems: invalid UTF-8 as U+FFFD,
/// space, " * / : < > ? \ | and control characters as "_", white space
/// trimmed at both ends and points at the end; "file" when nothing is left.
std::string sanitizeFileName(std::string_view name);

/// `name` with "-<n>" put before its extension ("a.xml", 2 gives "a-2.xml").
std::string withNumberSuffix(std::string_view name, int n);

/// The names one pass gives its files, none twice. A wanted name that is
/// taken gets the first free one of "-2", "-3", ... (withNumberSuffix). Each
/// wanted name remembers the suffix it got last and goes on from there, so
/// that a thousand files wanting one name cost a look-up each, not one for
/// every file before them.
class UniqueNames {
 public:
  /// Whether a name (the files of the pass not yet named, say) must be left alone.
  using Held = std::function<bool(const std::string& name)>;

  /// Marks `name` as given.
  void Give(const std::string& name) { given_.insert(name); }

  /// `wanted` when it is neither given nor held, else the first suffixed form
  /// of it from the last one given on that is neither; marked as given.
  std::string GiveFree(const std::string& wanted, const Held& held);

 private:
  std::unordered_set<std::string> given_;
  std::unordered_map<std::string, int> nextSuffix_;  // per wanted name
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_FILE_NAMING_H_
