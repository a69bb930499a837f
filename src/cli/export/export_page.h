#ifndef QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_
#define QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_

// A metadata page read for an export, its entries filled one by one into one
// export record.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/export/metadata.h"
#include "cli/export/to_invoice.h"
#include "client/json_reader.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel::cli {

/// A metadata page read for an export: every field checked as the library's
/// reader checks it, with the same failures, but read into the page's view
/// (record.h), which points into the page's own parsed document: no record
/// and no key beyond the record's fields is built (the export never shows
/// them).
///
/// The read comes in two halves, which may run on two threads one after the
/// other: Parse takes the text, parses it and reads only what decides
/// whether the range goes on (HasMore, IsTruncated, size); ReadEntries reads
/// the rest. A page that is Reset is parsed again into the same memory.
class ExportPage {
 public:
  ExportPage();
  ExportPage(const ExportPage&) = delete;
  ExportPage& operator=(const ExportPage&) = delete;
  // The view points into the document, which stays where it is.
  ExportPage(ExportPage&&) noexcept = default;
  ExportPage& operator=(ExportPage&&) noexcept = default;
  ~ExportPage();

  /// Parse and ReadEntries in one; on failure the page lists nothing.
  Status UnmarshalJSON(std::string_view text);
  /// The same, `text` taken (swapped with the page's, which it gets back
  /// empty) and read in place.
  Status UnmarshalJSONInPlace(std::string& text);

  /// The first half: takes `text` as UnmarshalJSONInPlace does, parses it
  /// and reads the flags and the number of entries. Fails only where the
  /// whole read fails, and then with the whole read's failure.
  Status Parse(std::string& text);
  /// The second half, once Parse succeeded: the entries and the rest. On
  /// failure the page lists nothing.
  Status ReadEntries();
  /// Whether the page was read whole.
  bool EntriesRead() const { return entriesRead_; }
  /// The text as it came (for the failure that reports it); the page is
  /// read no further.
  std::string TakeText();

  bool HasMore() const { return hasMore_; }
  bool IsTruncated() const { return isTruncated_; }
  /// The permanent-storage date the service gave with the page, if any.
  std::optional<Timestamp> StorageDate() const;
  /// The entries listed; none for a list that never came.
  size_t size() const { return size_; }
  /// Entry `index` as toInvoice gives it, into `*invoice`, whose texts keep
  /// their room: one record reused for every entry allocates next to nothing.
  /// The fields an entry does not fill are left as they are. Only after
  /// ReadEntries.
  void Fill(size_t index, Timestamps times, Invoice* invoice) const;

 private:
  void clear();

  std::string text_;  // as it came, with the parser's room
  std::unique_ptr<JsonDocument> document_;
  KsefInvoiceMetadataResponse::View view_;
  bool hasMore_ = false;
  bool isTruncated_ = false;
  size_t size_ = 0;
  bool entriesRead_ = false;
};

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_EXPORT_EXPORT_PAGE_H_
