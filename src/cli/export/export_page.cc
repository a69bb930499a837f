#include "cli/export/export_page.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "client/json_reader.h"
#include "client/record.h"
#include "client/record_fields.h"
#include "client/record_read.h"
#include "client/timestamp.h"

namespace quorvel::cli {
namespace {

using PageView = KsefInvoiceMetadataResponse::View;

// The key of the page's field `index`, as the whole read knows it.
template <size_t index>
constexpr std::string_view pageKey() {
  return std::get<index>(PageView::Fields()).key;
}

// An entry of the page read only as far as its place in the list goes: an
// object (or null), with its first field, which the whole read takes as a
// text too, optional (a record is read by its fields, and has one at least).
struct EntryPlace {
  std::optional<std::string_view> invoiceType;

  static constexpr auto Fields() {
    constexpr std::string_view kKey = std::get<0>(KsefInvoiceMetadata::View::Fields()).key;
    static_assert(kKey == "invoiceType");
    return record::MakeField(kKey, &EntryPlace::invoiceType, false);
  }
};

// What decides whether the range goes on, read by the same rules as the
// whole page: the same fields under the same keys, every other key skipped.
struct PageHead {
  bool hasMore = false;
  bool isTruncated = false;
  List<EntryPlace> invoices;

  static constexpr auto Fields() {
    static_assert(pageKey<0>() == "hasMore" && pageKey<1>() == "isTruncated" &&
                  pageKey<3>() == "invoices");
    return std::tuple_cat(record::MakeField(pageKey<0>(), &PageHead::hasMore, true),
                          record::MakeField(pageKey<1>(), &PageHead::isTruncated, true),
                          record::MakeField(pageKey<3>(), &PageHead::invoices, true));
  }
};

}  // namespace

ExportPage::ExportPage() : document_(std::make_unique<JsonDocument>()) {}
ExportPage::~ExportPage() = default;

void ExportPage::clear() {
  view_ = {};
  hasMore_ = false;
  isTruncated_ = false;
  size_ = 0;
  entriesRead_ = false;
}

Status ExportPage::UnmarshalJSON(std::string_view text) {
  std::string copy(text);
  return UnmarshalJSONInPlace(copy);
}

Status ExportPage::UnmarshalJSONInPlace(std::string& text) {
  if (Status parsed = Parse(text); !parsed) {
    return parsed;
  }
  return entriesRead_ ? Ok() : ReadEntries();
}

Status ExportPage::Parse(std::string& text) {
  clear();
  if (document_ == nullptr) {  // moved from
    document_ = std::make_unique<JsonDocument>();
  }
  text_.swap(text);
  text.clear();
  // The document's own parser, kept from page to page: the page may be read
  // whole on another thread than the one that parsed it.
  if (Status parsed = document_->ParseInPlace(text_); !parsed) {
    return parsed;
  }
  PageHead head;
  if (Status read =
          record::ReadDocument<PageHead, record::UnknownKeys::kSkip>(text_, document_.get(), &head);
      !read) {
    // The whole read fails too, maybe on a field before these: its failure.
    return ReadEntries();
  }
  hasMore_ = head.hasMore;
  isTruncated_ = head.isTruncated;
  size_ = head.invoices ? head.invoices->size() : 0;
  return Ok();
}

Status ExportPage::ReadEntries() {
  if (Status read = record::ReadDocument<PageView, record::UnknownKeys::kSkip>(
          text_, document_.get(), &view_);
      !read) {
    clear();
    return read;
  }
  hasMore_ = view_.GetHasMore();
  isTruncated_ = view_.GetIsTruncated();
  size_ = view_.GetInvoices().size();
  entriesRead_ = true;
  return Ok();
}

std::string ExportPage::TakeText() {
  clear();
  return std::move(text_);
}

std::optional<Timestamp> ExportPage::StorageDate() const {
  const Timestamp* date = view_.GetPermanentStorageDateOk();
  if (date == nullptr || date->IsZero()) {
    return std::nullopt;
  }
  return *date;
}

void ExportPage::Fill(size_t index, Timestamps times, Invoice* invoice) const {
  fillInvoice(view_.GetInvoices()[index], times, invoice);
}

}  // namespace quorvel::cli
