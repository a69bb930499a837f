/*
 * Turns calls on the client into API requests, and their outcomes into values or failures that
 * carry an error record. A request method clears the last error, checks any id or path it takes,
 * sends the request with the credentials from `ctx`, and hands the answer to `accepted`,
 * `objectResult`, `documentBytes` or `fileResult`. Failed requests go through `apiError` and
 * `recordError`, while the client's own failures start in `set`. Both ways end in `keep`, which
 * stores the record that `GetLastError` shows, so the next operation replaces it.
 */
#include "client/quorvel_client.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/curl_transport.h"
#include "client/service_root.h"
#include "client/trace.h"

namespace quorvel {
namespace {

#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#else
constexpr std::string_view kOs = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#elif defined(__i386__)
constexpr std::string_view kArch = "386";
#elif defined(__arm__)
constexpr std::string_view kArch = "arm";
#else
constexpr std::string_view kArch = "unknown";
#endif

// Gives a view into `text`, without a copy, so the result lives only as long as the caller's
// bytes. For "  ab " the first kept index is 2 and the last is 3, which makes a length of 2.
std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Whether `id` can fill a path segment: not blank, and not "." or "..",
// which an HTTP client takes out of the path with the segment before them.
bool UsableId(std::string_view id) { return !TrimSpace(id).empty() && id != "." && id != ".."; }

// Closes the package file on every way out.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor a second time, by when the number may belong to another
  // file.
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Joins path and reason with the reason's first letter in lower case, as in "open /tmp/a.zip: no
// such file or directory".
std::string OpenFailure(const std::string& path, int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) {
    // `tolower` is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return fmt::format("open {}: {}", path, reason);
}

}  // namespace

// On 64-bit x86 Linux the text ends in "-linux-amd64".
std::string userAgent() {
  return fmt::format("QuorvelClient/2.0.2 {}-{}-{}", CurlVersionToken(), kOs, kArch);
}

// `url_` is copied into the server entry, not moved, because `URL()` still returns it. The id and
// key stay in the client, and `ctx` reads them for each request.
QuorvelClient::QuorvelClient(std::string url, std::string keyId, std::string key)
    : url_(std::move(url)), id_(std::move(keyId)), key_(std::move(key)) {
  Configuration cfg = NewConfiguration();
  cfg.Servers = {{url_, "Configured environment", {}}};
  cfg.UserAgent = userAgent();
  client_ = NewAPIClient(std::move(cfg));
}

// Trailing slashes are cut here and not in the constructor, so building the client directly keeps
// the address exactly as given.
std::unique_ptr<QuorvelClient> NewQuorvelClient(std::string_view url, std::string keyId,
                                                std::string key) {
  return std::make_unique<QuorvelClient>(std::string(TrimTrailingSlashes(url)), std::move(keyId),
                                         std::move(key));
}

std::unique_ptr<QuorvelClient> NewProductionQuorvelClient(std::string keyId, std::string key) {
  return NewQuorvelClient(ProductionBaseURL(), std::move(keyId), std::move(key));
}

std::unique_ptr<QuorvelClient> NewTestQuorvelClient(std::string keyId, std::string key) {
  return NewQuorvelClient(TestBaseURL(), std::move(keyId), std::move(key));
}

Context QuorvelClient::ctx() const {
  Context context;
  context.Set(ContextBasicAuth, BasicAuth{id_, key_});
  return context;
}

// Builds the error record, traces it, then wraps it in a failure. The failure's text holds only
// code and message; `details` travel in the record alone, and are left unset when empty.
Failure QuorvelClient::set(ClientError code, std::string details) {
  Error error;
  error.SetCode(static_cast<int32_t>(code));
  error.SetDescription(std::string(Message(code)));
  if (!details.empty()) {
    error.SetDetails(std::move(details));
  }
  // Must come before the return statement, which moves `error` away.
  TraceLastError(error);
  return keep(Fail(fmt::format("{}: {}", static_cast<int32_t>(code), Message(code))),
              std::make_shared<const Error>(std::move(error)));
}

// `error` must not be null, as it is dereferenced at once. The client keeps its own copy, so
// `GetLastError` does not depend on how long the failure lives.
Failure QuorvelClient::keep(Failure failure, std::shared_ptr<const Error> error) {
  error_ = *error;
  failure.error = std::move(error);
  return failure;
}

// Some branches of `recordError` build a new failure that lacks the HTTP status, so it is copied
// back here for all of them.
Failure QuorvelClient::apiError(const Failure& failure) {
  Failure mapped = recordError(failure);
  mapped.httpStatus = failure.httpStatus;
  return mapped;
}

// The order of the checks decides which code wins: local fault, refused answer, no API error at
// all, the service's own record, then an API error with only a text. What is left falls to
// `kException`.
Failure QuorvelClient::recordError(const Failure& failure) {
  if (failure.local) {  // this machine's fault: its own words say what to fix
    // Copying the failure keeps its text and flags. Only the record is taken from `set`, whose
    // fixed text is dropped, while its call still updates the last error.
    Failure own = failure;
    own.error = set(ClientError::kException, failure.message).error;
    return own;
  }
  if (failure.refused) {  // an answer that is not one: its own words say what was wrong
    Failure own = failure;
    own.error = set(ClientError::kInvalidResponse, failure.message).error;
    return own;
  }
  if (failure.api == nullptr) {
    // The ERR line is the fixed text; what became of the request stays known.
    Failure thrown = set(ClientError::kException, failure.message);
    thrown.network = failure.network;
    return thrown;
  }
  if (failure.error != nullptr) {
    // With code 21, description "Bad request" and details "no date" the text is "Bad request
    // (code: 21): no date"; without details it stops after the bracket. The record is shared as it
    // came.
    const Error& error = *failure.error;
    return keep(error.HasDetails()
                    ? Fail(fmt::format("{} (code: {}): {}", error.GetDescription(), error.GetCode(),
                                       error.GetDetails()))
                    : Fail(fmt::format("{} (code: {})", error.GetDescription(), error.GetCode())),
                failure.error);
  }
  if (!failure.api->Error().empty()) {
    return set(ClientError::kInvalidResponse, failure.api->Error());
  }
  return set(ClientError::kException, failure.message);
}

// An answer without a value gives false and not a failure, unlike in `objectResult`. A false
// result therefore leaves the last error empty.
template <class T>
Result<bool> QuorvelClient::accepted(Result<std::optional<T>> answer) {
  if (!answer) {
    return apiError(answer.error());
  }
  return answer->has_value() && (*answer)->GetResult();
}

// A successful request whose file is not open counts as an invalid response, so the caller gets
// only an open file.
Result<TempFile> QuorvelClient::fileResult(Result<TempFile> file) {
  if (!file) {
    return apiError(file.error());
  }
  if (!file->IsOpen()) {
    return set(ClientError::kInvalidResponse);
  }
  return file;
}

// The document arrives either in memory or in an open temporary file, and both end as one string
// here.
Result<std::string> QuorvelClient::documentBytes(Result<std::optional<Document>> answer) {
  if (!answer) {
    return apiError(answer.error());
  }
  if (!answer->has_value()) {
    return set(ClientError::kInvalidResponse);
  }
  Document& document = **answer;
  if (!document.file.IsOpen()) {
    return std::move(document.bytes);
  }
  auto bytes = document.file.ReadToEnd();
  // Removed before the read is checked, so that a failed read leaves no file behind either.
  document.file.Remove();
  if (!bytes) {
    return set(ClientError::kInvalidResponse, bytes.error().message);
  }
  return bytes;
}

Result<bool> QuorvelClient::BoxUploadInvoice(BoxUploadInvoiceRequest request) {
  clear();
  return accepted(
      ApiBoxUploadInvoiceRequest(ctx(), &client_->BoxAPI).Request(std::move(request)).Execute());
}

// The id is checked before anything is sent, and a refused one gives `kInvalidParameter` with no
// details.
Result<BoxUploadInvoiceStatusResponse> QuorvelClient::BoxUploadInvoiceStatus(std::string uploadId) {
  clear();
  if (!UsableId(uploadId)) {
    return set(ClientError::kInvalidParameter);
  }
  return objectResult(
      ApiBoxUploadInvoiceStatusRequest(ctx(), &client_->BoxAPI, std::move(uploadId)).Execute());
}

// Opens the package and passes it to the descriptor overload. A file that cannot be opened is
// reported as a bad parameter, with the system's reason in the details, before any request is
// made.
Result<bool> QuorvelClient::BoxUploadBatchFile(BoxUploadBatchRequest request, std::string path) {
  clear();
  if (TrimSpace(path).empty()) {
    return set(ClientError::kInvalidParameter);
  }
  // `O_CLOEXEC` keeps the descriptor out of programs that the process may start with exec
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return set(ClientError::kInvalidParameter, OpenFailure(path, errno));
  }
  // Lives until the nested call has returned, so the file stays open while the request runs.
  FileCloser closer(fd);
  return BoxUploadBatchFile(std::move(request), fd, std::move(path));
}

// The descriptor is not closed here: it remains the caller's, or that of the `FileCloser` in the
// path overload. The path is still required, though nothing is opened by it.
Result<bool> QuorvelClient::BoxUploadBatchFile(BoxUploadBatchRequest request, int fd,
                                               std::string path) {
  clear();
  if (fd < 0 || TrimSpace(path).empty()) {
    return set(ClientError::kInvalidParameter);
  }
  return accepted(ApiBoxUploadBatchRequest(ctx(), &client_->BoxAPI)
                      .Request(std::move(request))
                      .File(fd, std::move(path))
                      .Execute());
}

Result<BoxUploadBatchStatusResponse> QuorvelClient::BoxUploadBatchStatus(std::string uploadId) {
  clear();
  if (!UsableId(uploadId)) {
    return set(ClientError::kInvalidParameter);
  }
  return objectResult(
      ApiBoxUploadBatchStatusRequest(ctx(), &client_->BoxAPI, std::move(uploadId)).Execute());
}

Result<bool> QuorvelClient::BoxDownloadInvoices(BoxDownloadInvoicesRequest request) {
  clear();
  return accepted(
      ApiBoxDownloadInvoicesRequest(ctx(), &client_->BoxAPI).Request(std::move(request)).Execute());
}

// Passes the memory limit on to the request; `documentBytes` then accepts whichever form the
// document came in.
Result<std::string> QuorvelClient::BoxDownloadInvoicesResult(std::string downloadId) {
  clear();
  if (!UsableId(downloadId)) {
    return set(ClientError::kInvalidParameter);
  }
  return documentBytes(
      ApiBoxDownloadInvoicesResultRequest(ctx(), &client_->BoxAPI, std::move(downloadId))
          .ExecuteUpTo(documentsInMemory_));
}

// Uses plain `Execute`, so the limit set by `KeepDocumentsInMemory` has no effect and the answer
// stays a file.
Result<TempFile> QuorvelClient::BoxDownloadInvoicesResultFile(std::string downloadId) {
  clear();
  if (!UsableId(downloadId)) {
    return set(ClientError::kInvalidParameter);
  }
  return fileResult(
      ApiBoxDownloadInvoicesResultRequest(ctx(), &client_->BoxAPI, std::move(downloadId))
          .Execute());
}

Result<KsefInvoiceMetadataResponse> QuorvelClient::KsefInvoiceMetadata(
    KsefInvoiceMetadataRequest request) {
  clear();
  return objectResult(ApiKsefInvoiceMetadataRequest(ctx(), &client_->InvoiceAPI)
                          .Request(std::move(request))
                          .Execute());
}

// Needs no `clear()`, since `apiError` overwrites the last error in any case.
Failure QuorvelClient::UnreadableMetadataAnswer(std::string body, const Failure& decoding) {
  return apiError(UnreadableAnswer(kKsefInvoiceMetadata, std::move(body), decoding));
}

Result<std::string> QuorvelClient::KsefInvoiceVisualize(KsefInvoiceVisualizeRequest request) {
  clear();
  return documentBytes(ApiKsefInvoiceVisualizeRequest(ctx(), &client_->InvoiceAPI)
                           .Request(std::move(request))
                           .ExecuteUpTo(documentsInMemory_));
}

// The request is passed on as it is, without the move used for the unwritten form.
Result<std::string> QuorvelClient::KsefInvoiceVisualize(
    Written<KsefInvoiceVisualizeRequest> request) {
  clear();
  return documentBytes(ApiKsefInvoiceVisualizeRequest(ctx(), &client_->InvoiceAPI)
                           .Request(request)
                           .ExecuteUpTo(documentsInMemory_));
}

Result<std::string> QuorvelClient::KsefUpoVisualize(KsefUpoVisualizeRequest request) {
  clear();
  return documentBytes(ApiKsefUpoVisualizeRequest(ctx(), &client_->InvoiceAPI)
                           .Request(std::move(request))
                           .ExecuteUpTo(documentsInMemory_));
}

// Each check returns before the transport is touched, so a refused proxy leaves the earlier one in
// force.
Status QuorvelClient::SetWebProxy(std::string_view proxy) {
  clear();
  if (TrimSpace(proxy).empty()) {
    return set(ClientError::kInvalidParameter);
  }
  auto parsed = ParseURL(proxy);
  if (!parsed) {
    return set(ClientError::kInvalidParameter, parsed.error().message);
  }
  // Comes before the scheme check, so that a missing part gets its own message and not the one
  // about http or https.
  if (parsed->Scheme.empty() || parsed->Host.empty()) {
    return set(ClientError::kInvalidParameter, "proxy URL must include scheme and host");
  }
  if (!UsableProxyScheme(proxy)) {
    return set(ClientError::kInvalidParameter, "proxy URL scheme must be http or https");
  }
  CurlTransport::Settings settings;
  settings.proxy = std::string(proxy);
  // Replaces the whole HTTP client, including one put there through `Client()`; settings other
  // than the proxy start from their defaults.
  client_->cfg.HTTPClient = std::make_shared<CurlTransport>(std::move(settings));
  return Ok();
}

}  // namespace quorvel
