#ifndef QUORVEL_CLIENT_API_REQUEST_H_
#define QUORVEL_CLIENT_API_REQUEST_H_

// One call of an endpoint, for every endpoint: the operation's row (method,
// path, media types), what it sends and what it answers are the template's
// arguments, so an endpoint is declared as
//
//   inline constexpr Operation kBoxUploadInvoice{...};
//   using ApiBoxUploadInvoiceRequest =
//       ApiRequest<kBoxUploadInvoice, BoxUploadInvoiceRequest, BoxUploadInvoiceResponse>;
//
// and called as
//
//   ApiBoxUploadInvoiceRequest(ctx, &client->BoxAPI).Request(record).Execute();

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/client.h"
#include "client/configuration.h"
#include "client/result.h"
#include "client/temp_file.h"

namespace quorvel {

/// The body of an endpoint that sends nothing.
struct NoBody {};

/// The body of an endpoint that sends a form: the record as the part
/// "request" and a ZIP file as the part "file".
template <class Record>
struct Form {};

namespace api_request {

template <class Body>
struct RecordOfT {
  using type = Body;
};
template <class Record>
struct RecordOfT<Form<Record>> {
  using type = Record;
};

template <class Body>
inline constexpr bool kIsForm = false;
template <class Record>
inline constexpr bool kIsForm<Form<Record>> = true;

}  // namespace api_request

// Media types of the operation rows.
inline constexpr std::string_view kJsonMedia[] = {"application/json"};
inline constexpr std::string_view kFormMedia[] = {"multipart/form-data"};

/// A call of the operation `Op` that sends `Body` (`NoBody`, a record sent as
/// JSON, or a `Form`) and answers `Answer` (a record, or `TempFile` for a
/// document). A missing body or file is reported by `Execute`, before
/// anything is sent.
template <const Operation& Op, class Body, class Answer>
class ApiRequest {
 public:
  using Record = typename api_request::RecordOfT<Body>::type;
  using AnswerResult = std::conditional_t<std::is_same_v<Answer, TempFile>, Result<TempFile>,
                                          Result<std::optional<Answer>>>;
  static constexpr bool kSendsRecord = !std::is_same_v<Body, NoBody>;

  /// `path` fills the operation's path parameter, if it has one.
  ApiRequest(Context context, const service* api, std::string path = {})
      : ctx(std::move(context)), ApiService(api), pathValue(std::move(path)) {}

  ApiRequest& Request(Record record) requires kSendsRecord {
    request = std::move(record);
    return *this;
  }

  /// The record as JSON written ahead.
  ApiRequest& Request(Written<Record> record) requires(kSendsRecord &&
                                                       !api_request::kIsForm<Body>) {
    written = record;
    return *this;
  }

  /// `fd` stays owned by the caller and is read from its current position;
  /// `path` names the file part.
  ApiRequest& File(int fd, std::string path) requires api_request::kIsForm<Body> {
    fileFd = fd;
    filePath = std::move(path);
    return *this;
  }

  AnswerResult Execute() const {
    return Send([this](Call call) -> AnswerResult {
      if constexpr (std::is_same_v<Answer, TempFile>) {
        return ApiService->client->CallForDocument(Op, std::move(call));
      } else {
        return ApiService->client->template CallForRecord<Answer>(Op, std::move(call));
      }
    });
  }

  /// A document answer held in memory up to `inMemory` bytes (see
  /// `APIClient::CallForDocumentUpTo`).
  Result<std::optional<Document>> ExecuteUpTo(
      size_t inMemory) const requires std::is_same_v<Answer, TempFile> {
    return Send([this, inMemory](Call call) {
      return ApiService->client->CallForDocumentUpTo(Op, std::move(call), inMemory);
    });
  }

  // Builds the call's arguments and hands them to `run`.
  template <class Run>
  auto Send(Run run) const -> decltype(run(Call{})) {
    Call call{&ctx, pathValue, nullptr, {}, ""};
    JsonBody body;
    if constexpr (api_request::kIsForm<Body>) {
      if (!request) {
        call.missing = Op.body;
      } else if (fileFd < 0) {
        call.missing = "file";
      } else {
        // The "request" part is the record's JSON as it is, without a line end.
        auto json = request->MarshalJSON();
        if (!json) {
          return json.error();
        }
        call.files.push_back(FormFile{std::move(*json), -1, "", "request", "application/json"});
        call.files.push_back(FormFile{"", fileFd, filePath, "file", "application/zip"});
      }
    } else if constexpr (kSendsRecord) {
      if (written) {
        body = [this]() -> Result<std::string> {
          std::string json;
          json.reserve(written->json.size() + 1);  // and the line end a body gets
          json.append(written->json);
          return json;
        };
      } else {
        body = JsonOf(request);
        if (!request) {
          call.missing = Op.body;
        }
      }
      call.body = &body;
    }
    return run(std::move(call));
  }

  Context ctx;
  const service* ApiService;
  std::string pathValue;
  std::optional<Record> request;
  std::optional<Written<Record>> written;
  int fileFd = -1;
  std::string filePath;
};

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_API_REQUEST_H_
