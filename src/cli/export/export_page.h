#ifndef QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_
#define QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_

// A metadata page read for an export, its entries filled one by one into one
// export record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/export/metadata.h"
#include "cli/export/to_invoice.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {

/// A metadata page read for an export: every field checked as the library's
/// reader checks it, with the same failures, but read into the page's view
/// (record.h), with the entries' texts kept in one block: no record and no
/// key beyond the record's fields is built (the export never shows them).
class ExportPage {
 public:
  ExportPage() = default;
  // A copy's views would point into the original's texts; a move keeps them.
  ExportPage(const ExportPage&) = delete;
  ExportPage& operator=(const ExportPage&) = delete;
  ExportPage(ExportPage&&) noexcept = default;
  ExportPage& operator=(ExportPage&&) noexcept = default;

  /// On failure the page lists nothing.
  Status UnmarshalJSON(std::string_view text);
  /// The same, `text` read in place (it may get room for the parser past its
  /// end); it may go once this returns.
  Status UnmarshalJSONInPlace(std::string& text);

  bool HasMore() const;
  bool IsTruncated() const;
  /// The permanent-storage date the service gave with the page, if any.
  std::optional<Timestamp> StorageDate() const;
  /// The entries listed; none for a list that never came.
  size_t size() const;
  /// Entry `index` as toInvoice gives it, into `*invoice`, whose texts keep
  /// their room: one record reused for every entry allocates next to nothing.
  /// The fields an entry does not fill are left as they are.
  void Fill(size_t index, Timestamps times, Invoice* invoice) const;

 private:
  // Reads the view through `readView(&document)`, then keeps its texts.
  template <class ReadView>
  Status read(ReadView readView);

  std::vector<char> texts_;  // what the view's texts point into
  KsefInvoiceMetadataResponse::View view_;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_
