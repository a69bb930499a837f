#ifndef QUORVEL_CLIENT_QUORVEL_CLIENT_H_
#define QUORVEL_CLIENT_QUORVEL_CLIENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/api_box.h"
#include "client/api_invoice.h"
#include "client/client.h"
#include "client/client_error.h"
#include "client/model_error.h"
#include "client/result.h"

namespace quorvel {

/// The client of the Quorvel service for one environment and one API key.
/// A failed operation gives a failure that carries its error record
/// (`Failure::error`: code, description, details); the failure's text is
/// "<code>: <message>" for the library's own errors and
/// "<description> (code: <code>)[: <details>]" for the service's. The key is
/// never printed or logged. One thread at a time.
class QuorvelClient {
 public:
  /// Use `NewQuorvelClient` and friends.
  QuorvelClient(std::string url, std::string keyId, std::string key);

  Result<bool> BoxUploadInvoice(BoxUploadInvoiceRequest request);
  Result<BoxUploadInvoiceStatusResponse> BoxUploadInvoiceStatus(std::string uploadId);
  /// Sends the package at `path` with `request`.
  Result<bool> BoxUploadBatchFile(BoxUploadBatchRequest request, std::string path);
  /// Sends the package open at `fd` (the caller's, read from where it stands)
  /// with `request`; `path` names it in the request.
  Result<bool> BoxUploadBatchFile(BoxUploadBatchRequest request, int fd, std::string path);
  Result<BoxUploadBatchStatusResponse> BoxUploadBatchStatus(std::string uploadId);
  Result<bool> BoxDownloadInvoices(BoxDownloadInvoicesRequest request);
  /// The package's bytes.
  Result<std::string> BoxDownloadInvoicesResult(std::string downloadId);
  /// The package in the temporary file it was received into, for reading in
  /// place; the file goes when the holder does.
  Result<TempFile> BoxDownloadInvoicesResultFile(std::string downloadId);
  Result<KsefInvoiceMetadataResponse> KsefInvoiceMetadata(KsefInvoiceMetadataRequest request);
  /// The same request with the answer read by `Page::UnmarshalJSON` (a reader
  /// of the same answer for a caller that needs less of it); the same failures.
  template <class Page>
  Result<Page> KsefInvoiceMetadataAs(KsefInvoiceMetadataRequest request) {
    clear();
    return objectResult(ApiRequest<kKsefInvoiceMetadata, KsefInvoiceMetadataRequest, Page>(
                            ctx(), &client_->InvoiceAPI)
                            .Request(std::move(request))
                            .Execute());
  }
  /// For a caller that takes the metadata answer as it came
  /// (`KsefInvoiceMetadataAs` of a type that keeps the text) and reads it
  /// later with another page type: the failure `KsefInvoiceMetadataAs` of that
  /// type gives when its reader refuses `body` with `decoding`, kept as the
  /// last error.
  Failure UnreadableMetadataAnswer(std::string body, const Failure& decoding);
  /// The rendered document's bytes.
  Result<std::string> KsefInvoiceVisualize(KsefInvoiceVisualizeRequest request);
  /// The same, for a request written ahead.
  Result<std::string> KsefInvoiceVisualize(Written<KsefInvoiceVisualizeRequest> request);
  Result<std::string> KsefUpoVisualize(KsefUpoVisualizeRequest request);

  /// Keeps the document answers given as bytes (renderings, the package's
  /// bytes) in memory when they are at most `bytes` long, instead of passing
  /// them through a temporary file. 0, the default, sends every one through
  /// a file made before the request, so that a temporary directory that
  /// cannot take it is found before anything is sent.
  void KeepDocumentsInMemory(size_t bytes) { documentsInMemory_ = bytes; }

  /// Sends every later request through the proxy at `proxy` ("http://host:port",
  /// credentials allowed), instead of the proxy of the environment.
  Status SetWebProxy(std::string_view proxy);

  /// The error record of the last operation, the one its failure carried;
  /// none after a success. A convenience for looking at it later: code that
  /// has the failure reads `Failure::error`.
  const std::optional<Error>& GetLastError() const { return error_; }

  /// The base address, without trailing slashes.
  const std::string& URL() const { return url_; }
  /// The configuration and endpoint groups (for tests and special settings).
  APIClient& Client() { return *client_; }

 private:
  void clear() { error_.reset(); }
  Context ctx() const;
  /// A failure with the client's `code`, kept as the last error.
  Failure set(ClientError code, std::string details = {});
  /// `failure` carrying `error`, kept as the last error.
  Failure keep(Failure failure, std::shared_ptr<const Error> error);
  /// The failure of a request as the facade reports it (`recordError`),
  /// keeping the HTTP status of the answer it came from.
  Failure apiError(const Failure& failure);
  /// The service's error record, or the client's code for what went wrong.
  Failure recordError(const Failure& failure);
  Result<TempFile> fileResult(Result<TempFile> file);
  Result<std::string> documentBytes(Result<std::optional<Document>> answer);
  template <class T>
  Result<T> objectResult(Result<std::optional<T>> answer) {
    if (!answer) {
      return apiError(answer.error());
    }
    if (!answer->has_value()) {
      return set(ClientError::kInvalidResponse);
    }
    return std::move(**answer);
  }
  template <class T>
  Result<bool> accepted(Result<std::optional<T>> answer);

  std::string url_;
  std::string id_;
  std::string key_;
  std::unique_ptr<APIClient> client_;
  std::optional<Error> error_;
  size_t documentsInMemory_ = 0;
};

std::unique_ptr<QuorvelClient> NewQuorvelClient(std::string_view url, std::string keyId,
                                                std::string key);
std::unique_ptr<QuorvelClient> NewProductionQuorvelClient(std::string keyId, std::string key);
std::unique_ptr<QuorvelClient> NewTestQuorvelClient(std::string keyId, std::string key);

/// "QuorvelClient/2.0.2 libcurl/<version>-<os>-<arch>".
std::string userAgent();

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_QUORVEL_CLIENT_H_
