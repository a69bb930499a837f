#ifndef QUORVEL_CLI_EXPORT_PAGE_TEXT_H_
#define QUORVEL_CLI_EXPORT_PAGE_TEXT_H_

// A metadata answer kept as it came, and the flags peeked from its first
// members, for asking for the next page before this one is read.

#include <optional>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// What a metadata page says of the range, as far as the range's next step
/// goes.
struct PageFlags {
  bool hasMore = false;
  bool isTruncated = false;
  bool empty = false;  // lists no invoice
};

/// The flags of the metadata page `json`, read from its first members without
/// parsing the page: known when "hasMore" and "isTruncated" come before the
/// invoices, as the service sends them, and nothing on the way is unusual (a
/// key in another letter case or with an escape, a repeated key, an object).
/// A guess for asking for the next page early: when the page's full read
/// succeeds it gives the same flags, but only that read decides.
std::optional<PageFlags> PeekPageFlags(std::string_view json);

/// A metadata answer as it came, for reading later elsewhere (ExportPage, export_page.h),
/// with its flags peeked; `json` has room to be read in place.
struct PageText {
  std::string json;
  std::optional<PageFlags> flags;

  Status UnmarshalJSON(std::string_view text);
  /// The same, taking `text` itself rather than a copy.
  Status TakeJSON(std::string& text);
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_PAGE_TEXT_H_
