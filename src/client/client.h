#ifndef QUORVEL_CLIENT_CLIENT_H_
#define QUORVEL_CLIENT_CLIENT_H_

#include <fmt/format.h>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/configuration.h"
#include "client/form_body.h"
#include "client/http_transport.h"
#include "client/media_type.h"
#include "client/model_error_result.h"
#include "client/result.h"
#include "client/temp_file.h"
#include "client/url.h"
#include "client/url_escape.h"

namespace quorvel {

class APIClient;

/// The failure of an endpoint call that got as far as its address: the answer
/// body (if one was read), the message, and the service's error record when
/// the body held one.
class GenericOpenAPIError {
 public:
  GenericOpenAPIError(std::string body, std::string message, std::optional<ErrorResult> model)
      : body_(std::move(body)), error_(std::move(message)), model_(std::move(model)) {}

  const std::string& Error() const { return error_; }
  const std::string& Body() const { return body_; }
  const std::optional<ErrorResult>& Model() const { return model_; }

 private:
  std::string body_;
  std::string error_;
  std::optional<ErrorResult> model_;
};

/// A failure whose text is the endpoint error's message, carrying the error
/// and the service's error record when it holds one.
Failure ApiFailure(GenericOpenAPIError error);

/// Writes the body record of a request as JSON.
using JsonBody = std::function<Result<std::string>()>;

/// An answer type that takes the answer's text itself instead of reading a
/// view of it (it keeps the text): `TakeJSON(text)` takes `text` when it
/// succeeds and leaves it as it was when it fails.
template <class T>
concept TakesJson = requires(T record, std::string& text) {
  { record.TakeJSON(text) } -> std::same_as<Status>;
};

/// The JSON writer of a request record that is present (it must outlive the call).
template <class Record>
JsonBody JsonOf(const std::optional<Record>& record) {
  return [&record] { return record->MarshalJSON(); };
}

/// A request record's JSON (its MarshalJSON), written ahead of its call, on
/// any thread, so that the thread that sends it does not write it. The text
/// is not held: it must outlive the call.
template <class Record>
struct Written {
  std::string_view json;
};

using HeaderParams = std::map<std::string, std::string>;

/// What tells the endpoint operations apart.
struct Operation {
  std::string_view id;  // "BoxAPIService.BoxUploadInvoice"
  std::string_view method;
  std::string_view path;           // after the base address, may hold "{name}"
  std::string_view pathParameter;  // that name, or empty
  std::span<const std::string_view> contentTypes;
  std::span<const std::string_view> accepts;
  std::string_view body;  // the body's name in "... is required" messages; empty for none
  /// Whether sending it twice does no harm (false for the uploads).
  bool repeatable = true;

  /// The operation's own name, without its group ("BoxUploadInvoice").
  constexpr std::string_view name() const { return id.substr(id.rfind('.') + 1); }
};

/// The endpoint error of an answer of `op` that cannot be read as its record.
Failure UnreadableAnswer(const Operation& op, std::string body, const Failure& decoding);

/// A document answer: its bytes in memory, or the temporary file they went
/// to (open, read from its start).
struct Document {
  std::string bytes;
  TempFile file;
};

/// The arguments of one call of an operation.
struct Call {
  const Context* ctx = nullptr;
  std::string_view pathValue;
  const JsonBody* body = nullptr;
  std::vector<FormFile> files;
  /// Names the required argument that is absent ("file"); nothing is sent then.
  std::string_view missing;
};

/// An endpoint group's reference to the client that runs its requests. The
/// groups differ only in the operations declared for them (api_box.h,
/// api_invoice.h), so they are one type.
struct service {
  APIClient* client = nullptr;
};
using BoxAPIService = service;
using InvoiceAPIService = service;

/// Owns the settings and the two endpoint groups, and runs every request.
class APIClient {
 public:
  explicit APIClient(Configuration cfg);
  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  Configuration& GetConfig() { return cfg; }
  const Configuration& GetConfig() const { return cfg; }

  Result<HttpRequest> prepareRequest(const Context* ctx, std::string path, std::string_view method,
                                     const JsonBody* postBody, const HeaderParams& headerParams,
                                     const QueryValues& queryParams,
                                     std::vector<FormFile> formFiles);
  Result<HttpResponse> callAPI(const HttpRequest& request);

  /// Runs `op` and reads its answer into a record: none for an empty body or
  /// the JSON text null.
  template <class T>
  Result<std::optional<T>> CallForRecord(const Operation& op, Call call);
  /// Runs `op` and keeps a success body in a temporary file, read from its
  /// start; an empty holder for an empty body.
  Result<TempFile> CallForDocument(const Operation& op, Call call);
  /// Runs `op` and keeps a success body of up to `inMemory` bytes in memory,
  /// a longer one in a temporary file; none for an empty body. With
  /// `inMemory` 0 the file is made before anything is sent, so that a
  /// temporary directory that cannot hold the answer is found first.
  Result<std::optional<Document>> CallForDocumentUpTo(const Operation& op, Call call,
                                                      size_t inMemory);

  /// Reads `body` into `target` by `contentType`. An empty body changes nothing.
  template <class T>
  Status decode(T* target, std::string_view body, std::string_view contentType);
  /// A record answer: the JSON text null leaves `target` empty.
  template <class T>
  Status decode(std::optional<T>* target, std::string_view body, std::string_view contentType);
  /// The same for a type that takes the text: `body` is handed over when it
  /// is read, and stays as it was when it is not.
  template <TakesJson T>
  Status decode(std::optional<T>* target, std::string& body, std::string_view contentType);

  Configuration cfg;
  service common;
  BoxAPIService BoxAPI;
  InvoiceAPIService InvoiceAPI;

 private:
  /// Steps shared by every operation up to a success answer; an error status
  /// becomes a `GenericOpenAPIError`.
  Result<HttpResponse> exchange(const Operation& op, Call call, BodySink* successSink);
};

/// An `APIClient` over `cfg`; a new libcurl client when `cfg` names none.
std::unique_ptr<APIClient> NewAPIClient(Configuration cfg);

/// A request body: the record's JSON and one line feed.
Result<std::string> setBody(const JsonBody& body, std::string_view contentType);

/// The plain printed form of a path or query value.
template <class T>
std::string parameterValueToString(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    return fmt::format("{}", value);
  }
}

/// The message of an error status: the status text (the service's error
/// records carry no title or detail of their own).
std::string formatErrorMessage(std::string_view status);

template <class... Args>
Failure reportError(fmt::format_string<Args...> format, Args&&... args) {
  return Fail(fmt::format(format, std::forward<Args>(args)...));
}

// ---- templates ----

namespace client_detail {

// Whether a body of `contentType` can be read as a record at all.
inline Status CheckRecordType(std::string_view contentType) {
  if (IsXmlContentType(contentType)) {
    return Fail("xml: the answer cannot be read as this record");
  }
  if (!IsJsonContentType(contentType)) {
    return Fail("undefined response type");
  }
  return Ok();
}

// An answer of JSON null, which holds no record.
inline bool IsJsonNull(std::string_view body, std::string_view contentType) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  const size_t last = body.find_last_not_of(" \t\r\n");
  return first != std::string_view::npos && body.substr(first, last - first + 1) == "null" &&
         IsJsonContentType(contentType) && !IsXmlContentType(contentType);
}

}  // namespace client_detail

template <class T>
Status APIClient::decode(T* target, std::string_view body, std::string_view contentType) {
  if (body.empty()) {
    return Ok();
  }
  if (Status readable = client_detail::CheckRecordType(contentType); !readable) {
    return readable;
  }
  return target->UnmarshalJSON(body);
}

template <class T>
Status APIClient::decode(std::optional<T>* target, std::string_view body,
                         std::string_view contentType) {
  if (client_detail::IsJsonNull(body, contentType)) {
    return Ok();
  }
  T record;
  if (Status decoded = decode(&record, body, contentType); !decoded) {
    return decoded;
  }
  if (!body.empty()) {
    *target = std::move(record);
  }
  return Ok();
}

template <TakesJson T>
Status APIClient::decode(std::optional<T>* target, std::string& body,
                         std::string_view contentType) {
  if (body.empty() || client_detail::IsJsonNull(body, contentType)) {
    return Ok();
  }
  if (Status readable = client_detail::CheckRecordType(contentType); !readable) {
    return readable;
  }
  T record;
  if (Status taken = record.TakeJSON(body); !taken) {
    return taken;
  }
  *target = std::move(record);
  return Ok();
}

template <class T>
Result<std::optional<T>> APIClient::CallForRecord(const Operation& op, Call call) {
  auto response = exchange(op, std::move(call), nullptr);
  if (!response) {
    return response.error();
  }
  std::optional<T> record;
  if (Status decoded = decode(&record, response->body, response->ContentType()); !decoded) {
    return UnreadableAnswer(op, std::move(response->body), decoded.error());
  }
  return record;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_CLIENT_H_
