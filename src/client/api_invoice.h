#ifndef QUORVEL_CLIENT_API_INVOICE_H_
#define QUORVEL_CLIENT_API_INVOICE_H_

#include <optional>

#include "client/configuration.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/model_ksef_upo_visualize_request.h"
#include "client/result.h"
#include "client/temp_file.h"

namespace quorvel {

struct service;
class InvoiceAPIService;

/// Builder of one KsefInvoiceMetadata call.
class ApiKsefInvoiceMetadataRequest {
 public:
  ApiKsefInvoiceMetadataRequest(Context context, InvoiceAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiKsefInvoiceMetadataRequest& KsefInvoiceMetadataRequest(
      quorvel::KsefInvoiceMetadataRequest request) {
    ksefInvoiceMetadataRequest = std::move(request);
    return *this;
  }
  Result<std::optional<KsefInvoiceMetadataResponse>> Execute() const;

  Context ctx;
  InvoiceAPIService* ApiService;
  std::optional<quorvel::KsefInvoiceMetadataRequest> ksefInvoiceMetadataRequest;
};

/// Builder of one KsefInvoiceVisualize call; the document comes back in a
/// temporary file.
class ApiKsefInvoiceVisualizeRequest {
 public:
  ApiKsefInvoiceVisualizeRequest(Context context, InvoiceAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiKsefInvoiceVisualizeRequest& KsefInvoiceVisualizeRequest(
      quorvel::KsefInvoiceVisualizeRequest request) {
    ksefInvoiceVisualizeRequest = std::move(request);
    return *this;
  }
  Result<TempFile> Execute() const;

  Context ctx;
  InvoiceAPIService* ApiService;
  std::optional<quorvel::KsefInvoiceVisualizeRequest> ksefInvoiceVisualizeRequest;
};

/// Builder of one KsefUpoVisualize call; the document comes back in a
/// temporary file.
class ApiKsefUpoVisualizeRequest {
 public:
  ApiKsefUpoVisualizeRequest(Context context, InvoiceAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiKsefUpoVisualizeRequest& KsefUpoVisualizeRequest(quorvel::KsefUpoVisualizeRequest request) {
    ksefUpoVisualizeRequest = std::move(request);
    return *this;
  }
  Result<TempFile> Execute() const;

  Context ctx;
  InvoiceAPIService* ApiService;
  std::optional<quorvel::KsefUpoVisualizeRequest> ksefUpoVisualizeRequest;
};

/// The metadata and rendering endpoints.
class InvoiceAPIService {
 public:
  explicit InvoiceAPIService(service* common) : common_(common) {}

  ApiKsefInvoiceMetadataRequest KsefInvoiceMetadata(Context ctx) { return {std::move(ctx), this}; }
  ApiKsefInvoiceVisualizeRequest KsefInvoiceVisualize(Context ctx) {
    return {std::move(ctx), this};
  }
  ApiKsefUpoVisualizeRequest KsefUpoVisualize(Context ctx) { return {std::move(ctx), this}; }

  Result<std::optional<KsefInvoiceMetadataResponse>> KsefInvoiceMetadataExecute(
      const ApiKsefInvoiceMetadataRequest& r);
  Result<TempFile> KsefInvoiceVisualizeExecute(const ApiKsefInvoiceVisualizeRequest& r);
  Result<TempFile> KsefUpoVisualizeExecute(const ApiKsefUpoVisualizeRequest& r);

 private:
  service* common_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_API_INVOICE_H_
