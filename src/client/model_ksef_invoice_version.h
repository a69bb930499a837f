#ifndef QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VERSION_H_
#define QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VERSION_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/result.h"

namespace quorvel {

/// Version of the invoice format, held as its wire text.
class KsefInvoiceVersion {
 public:
  static constexpr std::string_view kV2 = "v2";
  static constexpr std::string_view kV3 = "v3";
  /// What any text the service sends and this program does not know becomes.
  static constexpr std::string_view kUnknownDefaultOpenApi = "unknown_default_open_api";
  static constexpr std::array<std::string_view, 3> kAllowedValues = {kV2, kV3,
                                                                     kUnknownDefaultOpenApi};

  KsefInvoiceVersion() = default;
  /// Any text; written as it is, without a check.
  explicit KsefInvoiceVersion(std::string_view value) : value_(value) {}

  const std::string& value() const { return value_; }

  /// Whether the text is one of the allowed values.
  bool IsValid() const;

  /// A nullable copy, for optional places.
  std::optional<KsefInvoiceVersion> Ptr() const { return *this; }

  /// Reads a JSON string (null reads as empty text); text that is not an
  /// allowed value becomes kUnknownDefaultOpenApi, which is no error.
  Status UnmarshalJSON(std::string_view json);

  /// The value that wire text `text` reads as.
  static KsefInvoiceVersion FromWire(std::string_view text);

  friend bool operator==(const KsefInvoiceVersion&, const KsefInvoiceVersion&) = default;

 private:
  std::string value_;
};

/// The version named by `value`; fails for text that is not an allowed value.
Result<KsefInvoiceVersion> NewKsefInvoiceVersionFromValue(std::string_view value);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_INVOICE_VERSION_H_
