#include "client/model_ksef_invoice_version.h"

#include "client/json_reader.h"
#include "client/quote_text.h"

namespace quorvel {

bool KsefInvoiceVersion::IsValid() const {
  for (std::string_view allowed : kAllowedValues) {
    if (value_ == allowed) {
      return true;
    }
  }
  return false;
}

KsefInvoiceVersion KsefInvoiceVersion::FromWire(std::string_view text) {
  KsefInvoiceVersion version(text);
  if (!version.IsValid()) {
    version.value_ = kUnknownDefaultOpenApi;
  }
  return version;
}

Status KsefInvoiceVersion::UnmarshalJSON(std::string_view json) {
  auto tree = ParseJson(json);
  if (!tree) {
    return tree.error();
  }
  if (!tree->is_string() && !tree->is_null()) {
    return Fail(std::string("cannot read a JSON ") + JsonKindName(*tree) + " as a string");
  }
  *this = FromWire(tree->is_string() ? tree->get_ref<const std::string&>() : std::string_view());
  return Ok();
}

Result<KsefInvoiceVersion> NewKsefInvoiceVersionFromValue(std::string_view value) {
  KsefInvoiceVersion version(value);
  if (!version.IsValid()) {
    return Fail("invalid value " + QuoteForMessage(value) +
                " for KsefInvoiceVersion: valid values are [v2 v3 unknown_default_open_api]");
  }
  return version;
}

}  // namespace quorvel
