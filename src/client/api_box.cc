/*
 * Turns box requests into HTTP calls through the shared client. A request's Execute hands the
 * request itself to the matching BoxAPIService method, which packs the context, the path id, the
 * JSON body or the form parts into a Call and passes it on with a constant Operation row. The
 * calls that start a job are POSTs with a body; their status and result counterparts are GETs
 * addressed by an id. Answers come back as optional records, except for the package, which arrives
 * as a TempFile. Required input that was not set travels as a name in the Call.
 */
#include "client/api_box.h"

#include "client/client.h"

namespace quorvel {
namespace {

constexpr std::string_view kJson[] = {"application/json"};
constexpr std::string_view kMultipart[] = {"multipart/form-data"};
constexpr std::string_view kZipOrJson[] = {"application/zip", "application/json"};

constexpr Operation kBoxUploadInvoice{
    "BoxAPIService.BoxUploadInvoice", "POST", "/box/upload/invoice", "", kJson, kJson};
// The fourth field repeats the path's placeholder without its braces, so both spellings of
// uploadId have to agree. The empty list stands for the sent media types, as this GET has no body.
constexpr Operation kBoxUploadInvoiceStatus{"BoxAPIService.BoxUploadInvoiceStatus",
                                            "GET",
                                            "/box/upload/invoice/{uploadId}",
                                            "uploadId",
                                            {},
                                            kJson};
constexpr Operation kBoxUploadBatch{
    "BoxAPIService.BoxUploadBatch", "POST", "/box/upload/batch", "", kMultipart, kJson};
constexpr Operation kBoxUploadBatchStatus{"BoxAPIService.BoxUploadBatchStatus",
                                          "GET",
                                          "/box/upload/batch/{uploadId}",
                                          "uploadId",
                                          {},
                                          kJson};
constexpr Operation kBoxDownloadInvoices{
    "BoxAPIService.BoxDownloadInvoices", "POST", "/box/download/invoices", "", kJson, kJson};
constexpr Operation kBoxDownloadInvoicesResult{"BoxAPIService.BoxDownloadInvoicesResult",
                                               "GET",
                                               "/box/download/invoices/{downloadId}",
                                               "downloadId",
                                               {},
                                               kZipOrJson};

}  // namespace

Result<std::optional<BoxUploadInvoiceResponse>> ApiBoxUploadInvoiceRequest::Execute() const {
  return ApiService->BoxUploadInvoiceExecute(*this);
}
Result<std::optional<BoxUploadInvoiceStatusResponse>> ApiBoxUploadInvoiceStatusRequest::Execute()
    const {
  return ApiService->BoxUploadInvoiceStatusExecute(*this);
}
Result<std::optional<BoxUploadBatchResponse>> ApiBoxUploadBatchRequest::Execute() const {
  return ApiService->BoxUploadBatchExecute(*this);
}
Result<std::optional<BoxUploadBatchStatusResponse>> ApiBoxUploadBatchStatusRequest::Execute()
    const {
  return ApiService->BoxUploadBatchStatusExecute(*this);
}
Result<std::optional<BoxDownloadInvoicesResponse>> ApiBoxDownloadInvoicesRequest::Execute() const {
  return ApiService->BoxDownloadInvoicesExecute(*this);
}
// There is no optional here, unlike in the other Execute methods: the result is either a file or
// an error.
Result<TempFile> ApiBoxDownloadInvoicesResultRequest::Execute() const {
  return ApiService->BoxDownloadInvoicesResultExecute(*this);
}

Result<std::optional<BoxUploadInvoiceResponse>> BoxAPIService::BoxUploadInvoiceExecute(
    const ApiBoxUploadInvoiceRequest& r) {
  // JsonOf runs before the request is tested, so it is called for an unset one too. The Call keeps
  // a pointer to this local, which therefore has to outlive the client call below.
  JsonBody body = JsonOf(r.boxUploadInvoiceRequest);
  // An unset request puts "boxUploadInvoiceRequest" in the last field; a set one leaves it empty,
  // meaning that nothing is missing.
  Call call{&r.ctx, {}, &body, {}, r.boxUploadInvoiceRequest ? "" : "boxUploadInvoiceRequest"};
  return common_->client->CallForRecord<BoxUploadInvoiceResponse>(kBoxUploadInvoice,
                                                                  std::move(call));
}

Result<std::optional<BoxUploadInvoiceStatusResponse>> BoxAPIService::BoxUploadInvoiceStatusExecute(
    const ApiBoxUploadInvoiceStatusRequest& r) {
  return common_->client->CallForRecord<BoxUploadInvoiceStatusResponse>(
      kBoxUploadInvoiceStatus, Call{&r.ctx, r.uploadId, nullptr, {}, ""});
}

Result<std::optional<BoxUploadBatchResponse>> BoxAPIService::BoxUploadBatchExecute(
    const ApiBoxUploadBatchRequest& r) {
  Call call{&r.ctx, {}, nullptr, {}, ""};
  // One name at most is reported, and the record is tested first: with neither record nor file
  // set, it is "request". Descriptor 0 counts as a file, -1 as none.
  if (!r.request) {
    call.missing = "request";
  } else if (r.fileFd < 0) {
    call.missing = "file";
  } else {
    // The "request" part is the record's JSON as it is, without a line end.
    auto json = r.request->MarshalJSON();
    // A record that cannot be turned into JSON ends the upload here, before the client is called.
    if (!json) {
      return json.error();
    }
    // This part carries its bytes in memory, so its descriptor is -1 and its path empty. The
    // string is moved out of json, which must not be read afterwards.
    call.files.push_back(FormFile{std::move(*json), -1, "", "request", "application/json"});
    // Here it is the other way round: no bytes, but a descriptor and a path. The descriptor is
    // passed as a number and is not closed in this method.
    call.files.push_back(FormFile{"", r.fileFd, r.filePath, "file", "application/zip"});
  }
  return common_->client->CallForRecord<BoxUploadBatchResponse>(kBoxUploadBatch, std::move(call));
}

Result<std::optional<BoxUploadBatchStatusResponse>> BoxAPIService::BoxUploadBatchStatusExecute(
    const ApiBoxUploadBatchStatusRequest& r) {
  return common_->client->CallForRecord<BoxUploadBatchStatusResponse>(
      kBoxUploadBatchStatus, Call{&r.ctx, r.uploadId, nullptr, {}, ""});
}

Result<std::optional<BoxDownloadInvoicesResponse>> BoxAPIService::BoxDownloadInvoicesExecute(
    const ApiBoxDownloadInvoicesRequest& r) {
  JsonBody body = JsonOf(r.boxDownloadInvoicesRequest);
  Call call{
      &r.ctx, {}, &body, {}, r.boxDownloadInvoicesRequest ? "" : "boxDownloadInvoicesRequest"};
  return common_->client->CallForRecord<BoxDownloadInvoicesResponse>(kBoxDownloadInvoices,
                                                                     std::move(call));
}

Result<TempFile> BoxAPIService::BoxDownloadInvoicesResultExecute(
    const ApiBoxDownloadInvoicesResultRequest& r) {
  return common_->client->CallForDocument(kBoxDownloadInvoicesResult,
                                          Call{&r.ctx, r.downloadId, nullptr, {}, ""});
}

}  // namespace quorvel
