/*
 * Sends the invoice metadata and rendering requests through the shared client. Execute passes the
 * request to its InvoiceAPIService method, which wraps the JSON body in a Call and picks the
 * client function by the kind of answer: CallForRecord for metadata, CallForDocument for the two
 * renderings. All three are POSTs with a JSON body and no path parameter.
 */
#include "client/api_invoice.h"

#include "client/client.h"

namespace quorvel {
namespace {

constexpr std::string_view kJson[] = {"application/json"};
// Three answer types for an invoice, against two for a UPO below, which has no HTML form.
constexpr std::string_view kInvoiceDocuments[] = {"text/html", "application/pdf",
                                                  "application/json"};
constexpr std::string_view kUpoDocuments[] = {"application/pdf", "application/json"};

constexpr Operation kKsefInvoiceMetadata{
    "InvoiceAPIService.KsefInvoiceMetadata", "POST", "/invoice/metadata", "", kJson, kJson};
constexpr Operation kKsefInvoiceVisualize{"InvoiceAPIService.KsefInvoiceVisualize",
                                          "POST",
                                          "/invoice/visualize",
                                          "",
                                          kJson,
                                          kInvoiceDocuments};
constexpr Operation kKsefUpoVisualize{"InvoiceAPIService.KsefUpoVisualize",
                                      "POST",
                                      "/invoice/upo/visualize",
                                      "",
                                      kJson,
                                      kUpoDocuments};

}  // namespace

// The optional inside the Result lets a call succeed without a record, so a caller has to test
// both before using the answer.
Result<std::optional<KsefInvoiceMetadataResponse>> ApiKsefInvoiceMetadataRequest::Execute() const {
  return ApiService->KsefInvoiceMetadataExecute(*this);
}
Result<TempFile> ApiKsefInvoiceVisualizeRequest::Execute() const {
  return ApiService->KsefInvoiceVisualizeExecute(*this);
}
Result<TempFile> ApiKsefUpoVisualizeRequest::Execute() const {
  return ApiService->KsefUpoVisualizeExecute(*this);
}

Result<std::optional<KsefInvoiceMetadataResponse>> InvoiceAPIService::KsefInvoiceMetadataExecute(
    const ApiKsefInvoiceMetadataRequest& r) {
  // The body stays in this frame because the Call holds just its address; moving the Call on does
  // not move the body.
  JsonBody body = JsonOf(r.ksefInvoiceMetadataRequest);
  // The second and fourth fields are empty, as there is neither a path id nor a form part. The
  // last one names the request if it was not set.
  Call call{
      &r.ctx, {}, &body, {}, r.ksefInvoiceMetadataRequest ? "" : "ksefInvoiceMetadataRequest"};
  return common_->client->CallForRecord<KsefInvoiceMetadataResponse>(kKsefInvoiceMetadata,
                                                                     std::move(call));
}

Result<TempFile> InvoiceAPIService::KsefInvoiceVisualizeExecute(
    const ApiKsefInvoiceVisualizeRequest& r) {
  JsonBody body = JsonOf(r.ksefInvoiceVisualizeRequest);
  Call call{
      &r.ctx, {}, &body, {}, r.ksefInvoiceVisualizeRequest ? "" : "ksefInvoiceVisualizeRequest"};
  // The document is handed back as a TempFile, not parsed into a record.
  return common_->client->CallForDocument(kKsefInvoiceVisualize, std::move(call));
}

Result<TempFile> InvoiceAPIService::KsefUpoVisualizeExecute(const ApiKsefUpoVisualizeRequest& r) {
  JsonBody body = JsonOf(r.ksefUpoVisualizeRequest);
  // For an unset request the last field is "ksefUpoVisualizeRequest", and the Call still goes to
  // the client, which receives the name with it.
  Call call{&r.ctx, {}, &body, {}, r.ksefUpoVisualizeRequest ? "" : "ksefUpoVisualizeRequest"};
  return common_->client->CallForDocument(kKsefUpoVisualize, std::move(call));
}

}  // namespace quorvel
