/*
 * Turns text into a format version in two ways: wire input falls back to the unknown value, while
 * NewKsefInvoiceVersionFromValue rejects the same text with an error. Both rely on IsValid, an
 * exact, case-sensitive match.
 */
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
    // For example, "v4" or "V2" ends up as "unknown_default_open_api", and so does empty text.
    version.value_ = kUnknownDefaultOpenApi;
  }
  return version;
}

Status KsefInvoiceVersion::UnmarshalJSON(std::string_view json) {
  JsonDocument document;
  // Both failure returns come before the assignment, so a failed read leaves the old value in
  // place.
  if (Status parsed = document.Parse(json); !parsed) {
    return parsed;
  }
  const JsonValue value = document.root();
  const JsonValue::Kind kind = value.kind();
  if (kind != JsonValue::Kind::kString && kind != JsonValue::Kind::kNull) {
    return Fail(std::string("cannot read a JSON ") + JsonKindName(kind) + " as a string");
  }
  *this = FromWire(kind == JsonValue::Kind::kString ? value.string() : std::string_view());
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
