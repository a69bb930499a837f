#include "client/client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "client/curl_transport.h"
#include "client/multipart.h"
#include "client/retry.h"

namespace quorvel {
namespace {

bool StartsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
  return at + prefix.size() <= text.size() &&
         EqualsIgnoringCase(text.substr(at, prefix.size()), prefix);
}

// Whether "(application|text)/([^;]+\+)?<subtype>" occurs anywhere in
// `contentType`, letter case ignored. One pass, whatever the header holds.
bool MatchesMediaType(std::string_view contentType, std::string_view subtype) {
  constexpr size_t kNone = std::string_view::npos;
  size_t open = kNone;  // where a subtype began with no ";" since
  for (size_t k = 0; k < contentType.size(); ++k) {
    char c = contentType[k];
    if (c == ';') {
      open = kNone;
      continue;
    }
    bool after_type = (k >= 12 && StartsWithIgnoringCase(contentType, k - 12, "application/")) ||
                      (k >= 5 && StartsWithIgnoringCase(contentType, k - 5, "text/"));
    if (after_type) {
      if (StartsWithIgnoringCase(contentType, k, subtype)) {
        return true;
      }
      if (open == kNone) {
        open = k;
      }
    }
    if (c == '+' && open != kNone && k > open &&
        StartsWithIgnoringCase(contentType, k + 1, subtype)) {
      return true;
    }
  }
  return false;
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// Appends what remains of `fd` to `out`. A read failure ends the data early;
// what was read is kept.
void AppendFile(int fd, std::string* out) {
  struct stat info {};
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && position >= 0 &&
      info.st_size > position) {
    out->reserve(out->size() + static_cast<size_t>(info.st_size - position) + 64);
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    out->append(buffer, static_cast<size_t>(got));
  }
}

Result<std::string> MultipartBody(std::vector<FormFile>& files, std::string* contentType) {
  std::string body;
  MultipartWriter writer(&body);
  for (FormFile& file : files) {
    if (file.fd < 0 && file.fileBytes.empty()) {
      continue;
    }
    std::string disposition = fmt::format("form-data; name=\"{}\"", file.formFileName);
    if (!file.fileName.empty()) {
      disposition += fmt::format("; filename=\"{}\"", BaseName(file.fileName));
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Disposition", std::move(disposition)}};
    if (!file.contentType.empty()) {
      headers.emplace_back("Content-Type", file.contentType);
    }
    const size_t part_start = writer.CreatePart(std::move(headers));
    const size_t data_start = body.size();
    if (file.fd >= 0) {
      AppendFile(file.fd, &body);
    } else {
      writer.Write(file.fileBytes);
      std::string().swap(file.fileBytes);  // the body holds the only copy now
    }
    if (body.size() == data_start) {
      writer.DiscardPart(part_start);  // a part without data is left out
    }
  }
  *contentType = writer.FormDataContentType();
  writer.Close();
  return body;
}

// A success body streamed into a temporary file made before the request.
class TempFileSink final : public BodySink {
 public:
  explicit TempFileSink(TempFile* file) : file_(file) {}
  Status Write(std::string_view chunk) override { return file_->Write(chunk); }

 private:
  TempFile* file_;
};

void AppendHeader(std::string* text, std::string_view name, std::string_view value) {
  text->append(name).append(": ").append(value).append("\r\n");
}

std::string Dump(const HttpRequest& request) {
  std::string text = request.method;
  text.append(" ").append(request.url).append(" HTTP/1.1\r\n");
  for (const auto& [name, value] : request.headers) {
    bool secret = EqualsIgnoringCase(name, "Authorization") ||
                  EqualsIgnoringCase(name, "Proxy-Authorization");
    AppendHeader(&text, name, secret ? "[masked]" : value);
  }
  if (request.basic_auth) {
    AppendHeader(&text, "Authorization", "Basic [masked]");
  }
  return text.append("\r\n").append(request.body);
}

std::string Dump(const HttpResponse& response) {
  std::string text = "HTTP/1.1 ";
  text.append(response.status).append("\r\n");
  for (const auto& [name, value] : response.headers) {
    AppendHeader(&text, name, value);
  }
  text.append("\r\n");
  return text.append(response.body_in_sink ? "[body kept in a file]" : response.body);
}

}  // namespace

Failure ApiFailure(GenericOpenAPIError error) {
  auto shared = std::make_shared<const GenericOpenAPIError>(std::move(error));
  Failure failure = Fail(shared->Error());
  failure.api = std::move(shared);
  return failure;
}

APIClient::APIClient(Configuration configuration)
    : cfg(std::move(configuration)), common{this}, BoxAPI{this}, InvoiceAPI{this} {}

std::unique_ptr<APIClient> NewAPIClient(Configuration cfg) {
  if (cfg.HTTPClient == nullptr) {
    cfg.HTTPClient = std::make_shared<CurlTransport>();
  }
  return std::make_unique<APIClient>(std::move(cfg));
}

bool IsJsonContentType(std::string_view contentType) {
  return MatchesMediaType(contentType, "json");
}

bool IsXmlContentType(std::string_view contentType) { return MatchesMediaType(contentType, "xml"); }

bool contains(std::span<const std::string_view> haystack, std::string_view needle) {
  for (std::string_view entry : haystack) {
    if (EqualsIgnoringCase(entry, needle)) {
      return true;
    }
  }
  return false;
}

std::string selectHeaderContentType(std::span<const std::string_view> contentTypes) {
  if (contentTypes.empty()) {
    return "";
  }
  if (contains(contentTypes, "application/json")) {
    return "application/json";
  }
  return std::string(contentTypes.front());
}

std::string selectHeaderAccept(std::span<const std::string_view> accepts) {
  std::string joined;
  for (std::string_view accept : accepts) {
    if (!joined.empty()) {
      joined += ',';
    }
    joined += accept;
  }
  return joined;
}

std::string formatErrorMessage(std::string_view status, const ErrorResult& record) {
  (void)record;
  return std::string(status);
}

Result<std::string> setBody(const JsonBody& body, std::string_view contentType) {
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
    headers["Content-Type"] = std::move(content_type);
    headers["Content-Length"] = std::to_string(request.body.size());
  }

  std::string url = std::move(path);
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
        list.insert(list.end(), values.begin(), values.end());
      }
      parsed->RawQuery = EncodeQuery(query);
      // Brackets in names read better unescaped: "ids[]=1".
      std::string& raw = parsed->RawQuery;
      for (size_t start = 0; start < raw.size();) {
        size_t end = std::min(raw.find('&', start), raw.size());
        size_t equals = std::min(raw.find('=', start), end);
        std::string key = raw.substr(start, equals - start);
        for (auto [from, to] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}}) {
          for (size_t at = key.find(from); at != std::string::npos; at = key.find(from, at)) {
            key.replace(at, 3, to);
          }
        }
        raw.replace(start, equals - start, key);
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
  if (cfg.HTTPClient == nullptr) {
    return Fail("no HTTP client configured");
  }
  auto response = cfg.HTTPClient->RoundTrip(request);
  if (response && cfg.Debug) {
    std::fprintf(stderr, "\n%s\n", Dump(*response).c_str());
  }
  return response;
}

Result<HttpResponse> APIClient::exchange(const Operation& op, Call call, BodySink* successSink) {
  auto base = cfg.ServerURLWithContext(call.ctx, op.id);
  if (!base) {
    return ApiFailure(GenericOpenAPIError("", base.error().message, std::nullopt));
  }
  std::string path = *base;
  path += op.path;
  if (!op.pathParameter.empty()) {
    std::string placeholder = "{" + std::string(op.pathParameter) + "}";
    std::string value = PathEscape(parameterValueToString(call.pathValue, op.pathParameter));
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
  if (!response || response->status_code < 300) {
    return response;
  }

  ErrorResult record;
  if (Status decoded = decode(&record, response->body, response->ContentType()); !decoded) {
    return ApiFailure(
        GenericOpenAPIError(std::move(response->body), decoded.error().message, std::nullopt));
  }
  std::string message = formatErrorMessage(response->status, record);
  return ApiFailure(
      GenericOpenAPIError(std::move(response->body), std::move(message), std::move(record)));
}

Status APIClient::decode(TempFile* target, std::string_view body) {
  if (body.empty()) {
    return Ok();
  }
  auto file = TempFile::Create("HttpClientFile");
  if (!file) {
    return file.error();
  }
  if (Status written = file->Write(body); !written) {
    return written;
  }
  if (Status rewound = file->Rewind(); !rewound) {
    return rewound;
  }
  *target = std::move(*file);
  return Ok();
}

Result<TempFile> APIClient::CallForDocument(const Operation& op, Call call) {
  // Made first, so that a temporary directory that cannot hold the document
  // is found before anything is sent.
  auto file = TempFile::Create("HttpClientFile");
  if (!file) {
    return file.error();
  }
  TempFileSink sink(&*file);
  auto response = exchange(op, std::move(call), &sink);
  if (!response) {
    return response.error();
  }
  if (response->sink_failure) {
    return std::move(*response->sink_failure);  // the temporary file, not the answer
  }
  if (!response->body_in_sink) {
    if (response->body.empty()) {
      return TempFile();
    }
    if (Status written = file->Write(response->body); !written) {
      return written.error();
    }
  }
  if (Status rewound = file->Rewind(); !rewound) {
    return rewound.error();
  }
  return std::move(*file);
}

}  // namespace quorvel
