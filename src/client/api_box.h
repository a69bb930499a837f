#ifndef QUORVEL_CLIENT_API_BOX_H_
#define QUORVEL_CLIENT_API_BOX_H_

#include <optional>
#include <string>

#include "client/configuration.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_box_download_invoices_response.h"
#include "client/model_box_upload_batch_request.h"
#include "client/model_box_upload_batch_response.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_request.h"
#include "client/model_box_upload_invoice_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "client/result.h"
#include "client/temp_file.h"

namespace quorvel {

struct service;
class BoxAPIService;

/// Builder of one BoxUploadInvoice call.
class ApiBoxUploadInvoiceRequest {
 public:
  ApiBoxUploadInvoiceRequest(Context context, BoxAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiBoxUploadInvoiceRequest& BoxUploadInvoiceRequest(quorvel::BoxUploadInvoiceRequest request) {
    boxUploadInvoiceRequest = std::move(request);
    return *this;
  }
  Result<std::optional<BoxUploadInvoiceResponse>> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::optional<quorvel::BoxUploadInvoiceRequest> boxUploadInvoiceRequest;
};

/// Builder of one BoxUploadInvoiceStatus call.
class ApiBoxUploadInvoiceStatusRequest {
 public:
  ApiBoxUploadInvoiceStatusRequest(Context context, BoxAPIService* api, std::string id)
      : ctx(std::move(context)), ApiService(api), uploadId(std::move(id)) {}
  Result<std::optional<BoxUploadInvoiceStatusResponse>> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::string uploadId;
};

/// Builder of one BoxUploadBatch call: the request record and the open
/// package file, read from its current position.
class ApiBoxUploadBatchRequest {
 public:
  ApiBoxUploadBatchRequest(Context context, BoxAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiBoxUploadBatchRequest& Request(BoxUploadBatchRequest record) {
    request = std::move(record);
    return *this;
  }
  /// `fd` stays owned by the caller; `path` names the file part.
  ApiBoxUploadBatchRequest& File(int fd, std::string path) {
    fileFd = fd;
    filePath = std::move(path);
    return *this;
  }
  Result<std::optional<BoxUploadBatchResponse>> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::optional<BoxUploadBatchRequest> request;
  int fileFd = -1;
  std::string filePath;
};

/// Builder of one BoxUploadBatchStatus call.
class ApiBoxUploadBatchStatusRequest {
 public:
  ApiBoxUploadBatchStatusRequest(Context context, BoxAPIService* api, std::string id)
      : ctx(std::move(context)), ApiService(api), uploadId(std::move(id)) {}
  Result<std::optional<BoxUploadBatchStatusResponse>> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::string uploadId;
};

/// Builder of one BoxDownloadInvoices call.
class ApiBoxDownloadInvoicesRequest {
 public:
  ApiBoxDownloadInvoicesRequest(Context context, BoxAPIService* api)
      : ctx(std::move(context)), ApiService(api) {}
  ApiBoxDownloadInvoicesRequest& BoxDownloadInvoicesRequest(
      quorvel::BoxDownloadInvoicesRequest request) {
    boxDownloadInvoicesRequest = std::move(request);
    return *this;
  }
  Result<std::optional<BoxDownloadInvoicesResponse>> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::optional<quorvel::BoxDownloadInvoicesRequest> boxDownloadInvoicesRequest;
};

/// Builder of one BoxDownloadInvoicesResult call; the package comes back in a
/// temporary file.
class ApiBoxDownloadInvoicesResultRequest {
 public:
  ApiBoxDownloadInvoicesResultRequest(Context context, BoxAPIService* api, std::string id)
      : ctx(std::move(context)), ApiService(api), downloadId(std::move(id)) {}
  Result<TempFile> Execute() const;

  Context ctx;
  BoxAPIService* ApiService;
  std::string downloadId;
};

/// The upload and package endpoints.
class BoxAPIService {
 public:
  explicit BoxAPIService(service* common) : common_(common) {}

  ApiBoxUploadInvoiceRequest BoxUploadInvoice(Context ctx) { return {std::move(ctx), this}; }
  ApiBoxUploadInvoiceStatusRequest BoxUploadInvoiceStatus(Context ctx, std::string uploadId) {
    return {std::move(ctx), this, std::move(uploadId)};
  }
  ApiBoxUploadBatchRequest BoxUploadBatch(Context ctx) { return {std::move(ctx), this}; }
  ApiBoxUploadBatchStatusRequest BoxUploadBatchStatus(Context ctx, std::string uploadId) {
    return {std::move(ctx), this, std::move(uploadId)};
  }
  ApiBoxDownloadInvoicesRequest BoxDownloadInvoices(Context ctx) { return {std::move(ctx), this}; }
  ApiBoxDownloadInvoicesResultRequest BoxDownloadInvoicesResult(Context ctx,
                                                                std::string downloadId) {
    return {std::move(ctx), this, std::move(downloadId)};
  }

  Result<std::optional<BoxUploadInvoiceResponse>> BoxUploadInvoiceExecute(
      const ApiBoxUploadInvoiceRequest& r);
  Result<std::optional<BoxUploadInvoiceStatusResponse>> BoxUploadInvoiceStatusExecute(
      const ApiBoxUploadInvoiceStatusRequest& r);
  Result<std::optional<BoxUploadBatchResponse>> BoxUploadBatchExecute(
      const ApiBoxUploadBatchRequest& r);
  Result<std::optional<BoxUploadBatchStatusResponse>> BoxUploadBatchStatusExecute(
      const ApiBoxUploadBatchStatusRequest& r);
  Result<std::optional<BoxDownloadInvoicesResponse>> BoxDownloadInvoicesExecute(
      const ApiBoxDownloadInvoicesRequest& r);
  Result<TempFile> BoxDownloadInvoicesResultExecute(const ApiBoxDownloadInvoicesResultRequest& r);

 private:
  service* common_;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_API_BOX_H_
