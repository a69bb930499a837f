#include "cli/export/export_page.h"

#include <optional>
#include <string_view>

#include "client/json_reader.h"
#include "client/record.h"
#include "client/record_read.h"
#include "client/timestamp.h"

namespace quorvel::cli {

template <class ReadView>
Status ExportPage::read(ReadView readView) {
  view_ = {};
  JsonDocument document;
  if (Status read = readView(&document); !read) {
    view_ = {};
    return read;
  }
  record::KeepTexts(&view_, &texts_);
  return Ok();
}

Status ExportPage::UnmarshalJSON(std::string_view text) {
  return read(
      [&](JsonDocument* document) { return record::UnmarshalView(text, document, &view_); });
}

Status ExportPage::UnmarshalJSONInPlace(std::string& text) {
  // The parser's room, made before the text is viewed: it stays where it is.
  text.reserve(text.size() + JsonDocument::kPadding);
  return read(
      [&](JsonDocument* document) { return record::UnmarshalViewInPlace(text, document, &view_); });
}

bool ExportPage::HasMore() const { return view_.GetHasMore(); }

bool ExportPage::IsTruncated() const { return view_.GetIsTruncated(); }

std::optional<Timestamp> ExportPage::StorageDate() const {
  const Timestamp* date = view_.GetPermanentStorageDateOk();
  if (date == nullptr || date->IsZero()) {
    return std::nullopt;
  }
  return *date;
}

size_t ExportPage::size() const { return view_.GetInvoices().size(); }

void ExportPage::Fill(size_t index, Timestamps times, Invoice* invoice) const {
  fillInvoice(view_.GetInvoices()[index], times, invoice);
}

}  // namespace quorvel::cli
