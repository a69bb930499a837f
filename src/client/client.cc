/*
 * Turns an operation and its arguments into an HTTP request, sends it and sorts the outcome into
 * an answer or a failure. exchange is the common path: it resolves the address, fills in the path,
 * has prepareRequest build the request and passes that to SendWithRetries. Statuses from 300 up
 * are decoded into an error record and come back as a Failure. The document calls also lend the
 * request a DocumentSink, which can take a success body chunk by chunk; they must read the
 * response's sink fields before using what the sink holds.
 */
#include "client/client.h"

#include <cstdio>

#include "client/curl_transport.h"
#include "client/form_body.h"
#include "client/http_dump.h"
#include "client/retry.h"

namespace quorvel {
namespace {

// A success body kept in memory up to a limit, then streamed into a
// temporary file. With no room in memory the file is made at once.
class DocumentSink final : public BodySink {
 public:
  explicit DocumentSink(size_t inMemory) : inMemory_(inMemory) {}

  // Without this call a limit of 0 would still work, but the file would only be made by the first
  // non-empty Write, after the request has gone out.
  Status Open() { return inMemory_ == 0 ? Spill() : Ok(); }

  Status Write(std::string_view chunk) override {
    if (!document_.file.IsOpen()) {
      // The limit is inclusive: with a limit of 10 and 8 bytes held, a chunk of 2 stays in memory,
      // while a chunk of 3 sends all 11 to the file. Once the file is open this test is skipped,
      // so later chunks follow in order however small they are.
      if (document_.bytes.size() + chunk.size() <= inMemory_) {
        document_.bytes.append(chunk);
        return Ok();
      }
      if (Status spilled = Spill(); !spilled) {
        return spilled;
      }
    }
    return document_.file.Write(chunk);
  }

  // The document, its file (if any) read from the start.
  Result<Document> Take() {
    if (document_.file.IsOpen()) {
      if (Status rewound = document_.file.Rewind(); !rewound) {
        return rewound.error();
      }
    }
    // Leaves document_ moved from, so the sink must not be used after Take.
    return std::move(document_);
  }

 private:
  // Moves the bytes held so far into a new file. The file becomes a member only after they are
  // written, so a failure leaves document_ unchanged.
  Status Spill() {
    auto file = TempFile::Create("HttpClientFile");
    if (!file) {
      return file.error();
    }
    if (Status written = file->Write(document_.bytes); !written) {
      return written;
    }
    // Swapping with an empty string gives the buffer back; clear() could keep its capacity for the
    // rest of the download.
    std::string().swap(document_.bytes);
    document_.file = std::move(*file);
    return Ok();
  }

  size_t inMemory_;
  Document document_;
};

}  // namespace

Failure ApiFailure(GenericOpenAPIError error) {
  auto shared = std::make_shared<const GenericOpenAPIError>(std::move(error));
  Failure failure = Fail(shared->Error());
  if (const auto& model = shared->Model()) {
    // An Error object of its own, so failure.error does not depend on failure.api. Without a
    // record it stays null.
    failure.error = std::make_shared<const Error>(model->GetError());
  }
  // This must come last: the text and the record are read through shared, which is null after the
  // move.
  failure.api = std::move(shared);
  return failure;
}

// Only the text of the wrapped failure is kept. The endpoint error gets the unread body and no
// record, so failure.error stays null.
Failure UnreadableAnswer(const Operation& op, std::string body, const Failure& decoding) {
  Failure failure = Wrap(fmt::format("decode {} answer", op.name()), decoding);
  return ApiFailure(GenericOpenAPIError(std::move(body), std::move(failure.message), std::nullopt));
}

// The three services hold a pointer to this client, so it must stay at one address as long as they
// are used.
APIClient::APIClient(Configuration configuration)
    : cfg(std::move(configuration)), common{this}, BoxAPI{this}, InvoiceAPI{this} {}

std::unique_ptr<APIClient> NewAPIClient(Configuration cfg) {
  if (cfg.HTTPClient == nullptr) {
    cfg.HTTPClient = std::make_shared<CurlTransport>();
  }
  return std::make_unique<APIClient>(std::move(cfg));
}

std::string formatErrorMessage(std::string_view status) { return std::string(status); }

Result<std::string> setBody(const JsonBody& body, std::string_view contentType) {
  // Checked before body() runs, so a type that is not JSON costs no writing of the record.
  if (!IsJsonContentType(contentType)) {
    return Fail(fmt::format("invalid body type {}", contentType));
  }
  auto json = body();
  if (!json) {
    return json.error();
  }
  json->push_back('\n');
  return std::move(*json);
}

// Builds the request without sending it. postBody and formFiles exclude each other, ctx may be
// null, and the headers are copied because a form adds its own.
Result<HttpRequest> APIClient::prepareRequest(const Context* ctx, std::string path,
                                              std::string_view method, const JsonBody* postBody,
                                              const HeaderParams& headerParams,
                                              const QueryValues& queryParams,
                                              std::vector<FormFile> formFiles) {
  HttpRequest request;
  HeaderParams headers = headerParams;
  bool has_body = false;
  if (postBody != nullptr) {
    auto it = headers.find("Content-Type");
    auto body = setBody(*postBody, it == headers.end() ? std::string_view() : it->second);
    if (!body) {
      return body.error();
    }
    request.body = std::move(*body);
    has_body = true;
  }
  if (!formFiles.empty()) {
    if (has_body) {
      return Fail("Cannot specify postBody and multipart form at the same time.");
    }
    std::string content_type;
    auto body = MultipartBody(formFiles, &content_type);
    if (!body) {
      return body.error();
    }
    request.body = std::move(*body);
    // The type replaces the caller's because it comes from the call that built the body. The
    // length must be taken after the body is in place.
    headers["Content-Type"] = std::move(content_type);
    headers["Content-Length"] = std::to_string(request.body.size());
  }

  std::string url = std::move(path);
  // The address is put together anew only when a setting or a query changes it. Otherwise the
  // given text is sent as it is, and parsed only to refuse a malformed one.
  if (!cfg.Host.empty() || !cfg.Scheme.empty() || !queryParams.empty()) {
    auto parsed = ParseURL(url);
    if (!parsed) {
      return parsed.error();
    }
    if (!cfg.Host.empty()) {
      parsed->Host = cfg.Host;
    }
    if (!cfg.Scheme.empty()) {
      parsed->Scheme = cfg.Scheme;
    }
    if (!queryParams.empty()) {
      QueryValues query;
      ParseQueryInto(parsed->RawQuery, &query);
      for (const auto& [name, values] : queryParams) {
        auto& list = query[name];
        // Values already in the address come first: "?a=1" with a further a of "2" gives the list
        // 1, 2.
        list.insert(list.end(), values.begin(), values.end());
      }
      parsed->RawQuery = EncodeQuery(query);
      // Brackets in names read better unescaped: "ids[]=1".
      std::string& raw = parsed->RawQuery;
      for (size_t start = 0; start < raw.size();) {
        // Both positions are capped, so a last pair without "&" ends at the string's end and a
        // pair without "=" is all name. Values are left alone: "a%5B%5D=%5B" becomes "a[]=%5B".
        size_t end = std::min(raw.find('&', start), raw.size());
        size_t equals = std::min(raw.find('=', start), end);
        std::string key = raw.substr(start, equals - start);
        for (auto [from, to] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}}) {
          for (size_t at = key.find(from); at != std::string::npos; at = key.find(from, at)) {
            key.replace(at, 3, to);
          }
        }
        raw.replace(start, equals - start, key);
        // The name may have shrunk, so end is stale and "&" is searched again. In
        // "ids%5B%5D=1&z=9" it moves from offset 11 to 7.
        start = raw.find('&', start);
        start = start == std::string::npos ? raw.size() : start + 1;
      }
    }
    url = parsed->String();
  } else if (auto parsed = ParseURL(url); !parsed) {
    return parsed.error();
  }

  request.method = std::string(method);
  request.url = std::move(url);
  request.headers.reserve(headers.size() + cfg.DefaultHeader.size() + 1);
  for (auto& [name, value] : headers) {
    request.headers.emplace_back(name, value);
  }
  // The list order is fixed: operation headers sorted by name, User-Agent, then the defaults.
  // Defaults are appended, so one that shares a name with an earlier header adds a second entry.
  request.headers.emplace_back("User-Agent", cfg.UserAgent);
  if (ctx != nullptr) {
    if (const ContextValue* value = ctx->Value(ContextBasicAuth)) {
      if (const auto* auth = std::get_if<BasicAuth>(value)) {
        request.basic_auth = BasicCredentials{auth->UserName, auth->Password};
      }
    }
  }
  for (const auto& [name, value] : cfg.DefaultHeader) {
    request.headers.emplace_back(name, value);
  }
  return request;
}

Result<HttpResponse> APIClient::callAPI(const HttpRequest& request) {
  if (cfg.Debug) {
    std::fprintf(stderr, "\n%s\n", Dump(request).c_str());
  }
  // NewAPIClient fills in a transport, but a client built directly, or one whose public cfg was
  // changed later, can have none.
  if (cfg.HTTPClient == nullptr) {
    return Fail("no HTTP client configured");
  }
  auto response = cfg.HTTPClient->RoundTrip(request);
  if (response && cfg.Debug) {
    std::fprintf(stderr, "\n%s\n", Dump(*response).c_str());
  }
  return response;
}

// Address failures carry an endpoint error, while a missing argument or a request that cannot be
// built gives a plain failure. The address is resolved first, so its failure wins over a missing
// argument.
Result<HttpResponse> APIClient::exchange(const Operation& op, Call call, BodySink* successSink) {
  auto base = cfg.ServerURLWithContext(call.ctx, op.id);
  if (!base) {
    return ApiFailure(GenericOpenAPIError("", base.error().message, std::nullopt));
  }
  std::string path = *base;
  path += op.path;
  if (!op.pathParameter.empty()) {
    // Doubled braces print as one, so "id" gives "{id}".
    std::string placeholder = fmt::format("{{{}}}", op.pathParameter);
    std::string value = PathEscape(parameterValueToString(call.pathValue));
    for (size_t at = path.find(placeholder); at != std::string::npos;
         at = path.find(placeholder, at + value.size())) {
      path.replace(at, placeholder.size(), value);
    }
  }
  if (!call.missing.empty()) {
    return reportError("{} is required and must be specified", call.missing);
  }

  HeaderParams headers;
  if (std::string type = selectHeaderContentType(op.contentTypes); !type.empty()) {
    headers["Content-Type"] = std::move(type);
  }
  if (std::string accept = selectHeaderAccept(op.accepts); !accept.empty()) {
    headers["Accept"] = std::move(accept);
  }
  auto request = prepareRequest(call.ctx, std::move(path), op.method, call.body, headers, {},
                                std::move(call.files));
  if (!request) {
    return request.error();
  }
  request->success_sink = successSink;
  auto response = SendWithRetries(*this, op, *request);
  // Transport failures pass through unchanged, and 299 is still an answer where 300 is not.
  if (!response || response->status_code < 300) {
    return response;
  }

  ErrorResult record;
  Failure failure;
  // An empty body decodes without touching record, so an error status with no body still yields a
  // default record. The body is moved only after it has been decoded.
  if (Status decoded = decode(&record, response->body, response->ContentType()); !decoded) {
    failure = UnreadableAnswer(op, std::move(response->body), decoded.error());
  } else {
    std::string message = formatErrorMessage(response->status);
    failure = ApiFailure(
        GenericOpenAPIError(std::move(response->body), std::move(message), std::move(record)));
  }
  // Set here because both branches replace the whole failure.
  failure.httpStatus = response->status_code;
  return failure;
}

Result<TempFile> APIClient::CallForDocument(const Operation& op, Call call) {
  Result<std::optional<Document>> document = CallForDocumentUpTo(op, std::move(call), 0);
  if (!document) {
    return document.error();
  }
  if (!*document) {
    return TempFile();
  }
  // With a limit of 0 the sink opened its file before the call, so the bytes member is empty and
  // the file holds the whole answer.
  return std::move((*document)->file);
}

Result<std::optional<Document>> APIClient::CallForDocumentUpTo(const Operation& op, Call call,
                                                               size_t inMemory) {
  // Lives until this method returns; the request holds only a pointer to it during exchange.
  DocumentSink sink(inMemory);
  if (Status opened = sink.Open(); !opened) {
    return opened.error();
  }
  auto response = exchange(op, std::move(call), &sink);
  if (!response) {
    return response.error();
  }
  if (response->sink_failure) {
    return std::move(*response->sink_failure);  // the temporary file, not the answer
  }
  // The body can also arrive in the response itself. It then goes through the same Write, so the
  // limit applies equally, and an empty one gives no document even if a file was already made.
  if (!response->body_in_sink) {
    if (response->body.empty()) {
      return std::optional<Document>();
    }
    if (Status written = sink.Write(response->body); !written) {
      return written.error();
    }
  }
  Result<Document> document = sink.Take();
  if (!document) {
    return document.error();
  }
  return std::optional<Document>(std::move(*document));
}

}  // namespace quorvel
