#include "client/curl_transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/json_dom.h"
#include "client/quote_text.h"
#include "client/url.h"

namespace quorvel {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kBufferSize = 128L * 1024;
// How libcurl's message begins when the low-speed limit ends a transfer.
constexpr std::string_view kLowSpeedMessage = "Operation too slow";
// Hosts that are never reached through a proxy, whatever NO_PROXY says.
constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The first of the variables that is set and not empty.
std::string GetenvAny(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::string value = Getenv(name); !value.empty()) {
      return value;
    }
  }
  return "";
}

// "Post", "Get": the operation as failure messages name it.
std::string Operation(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// What the callbacks gather during one transfer.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  size_t max_buffered_body = 0;
  bool too_large = false;

  bool ToSink() const { return request->success_sink != nullptr && response.status_code < 300; }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line = TrimLineEnd(std::string_view(data, length));
  HttpResponse& response = transfer->response;
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an earlier answer (redirect, 1xx) is over.
    response.headers.clear();
    response.body.clear();
    size_t blank = line.find(' ');
    std::string_view status =
        blank == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(blank + 1));
    response.status_code = std::atoi(std::string(status.substr(0, 3)).c_str());
    if (line.substr(0, 7) == "HTTP/1.") {
      response.status = std::string(status);
    } else {
      response.status =
          fmt::format("{} {}", response.status_code, ReasonPhrase(response.status_code));
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    response.headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                  std::string(TrimBlanks(line.substr(colon + 1))));
    if (EqualsIgnoringCase(response.headers.back().first, "Content-Length") &&
        !transfer->ToSink()) {
      size_t expected = std::strtoull(response.headers.back().second.c_str(), nullptr, 10);
      if (expected <= transfer->max_buffered_body) {
        // With the room a JSON reader reads past the end of a text it reads
        // where it lies, so that the body can be read without a copy.
        response.body.reserve(expected + JsonDocument::kPadding);
      }
    }
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  HttpResponse& response = transfer->response;
  if (transfer->ToSink()) {
    response.body_in_sink = true;
    Status written = transfer->request->success_sink->Write(std::string_view(data, length));
    if (!written) {
      response.sink_failure = std::move(written.error());
      return 0;  // stops the transfer
    }
    return length;
  }
  if (response.body.size() + length > transfer->max_buffered_body) {
    transfer->too_large = true;
    return 0;
  }
  response.body.append(data, length);
  return length;
}

// Which failures may be worth another try. A connection that broke after an
// answer began is not one of them.
NetworkFault FaultOf(CURLcode code, bool answerBegan) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return NetworkFault::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return NetworkFault::kStalled;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return answerBegan ? NetworkFault::kNone : NetworkFault::kDropped;
    default:
      return NetworkFault::kNone;
  }
}

}  // namespace

long IdleTimeoutFromEnvironment() {
  const std::string text = Getenv("QUORVEL_IDLE_TIMEOUT");
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultIdleTimeoutSeconds;
  }
  long seconds = 0;
  for (const char digit : text) {
    seconds = seconds > kMaxIdleTimeoutSeconds / 10
                  ? kMaxIdleTimeoutSeconds
                  : std::min<long>(seconds * 10 + (digit - '0'), kMaxIdleTimeoutSeconds);
  }
  return seconds;
}

ProxyChoice ProxyFromEnvironment(std::string_view url) {
  ProxyChoice choice;
  if (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://") {
    choice.proxy = GetenvAny({"HTTPS_PROXY", "https_proxy"});
  } else if (Getenv("REQUEST_METHOD").empty()) {
    choice.proxy = GetenvAny({"HTTP_PROXY", "http_proxy"});
  } else {
    choice.proxy = Getenv("http_proxy");
  }
  std::string no_proxy = GetenvAny({"NO_PROXY", "no_proxy"});
  if (TrimBlanks(no_proxy) == "*") {
    choice.proxy.clear();
  }
  choice.no_proxy =
      no_proxy.empty() ? std::string(kLoopback) : no_proxy + "," + std::string(kLoopback);
  return choice;
}

std::string CurlVersionToken() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info != nullptr ? info->version : LIBCURL_VERSION);
}

/// The easy handle and the header list it points at, released together.
struct CurlTransport::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  HeaderList headers_sent;  // what `headers` was built from
  char error[CURL_ERROR_SIZE] = {};

  Handle() : curl(curl_easy_init()) {}
  ~Handle() {
    curl_slist_free_all(headers);
    if (curl != nullptr) {
      curl_easy_cleanup(curl);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Rebuilds the header list only when the headers changed since the last request.
  bool SetHeaders(const HttpRequest& request) {
    if (headers != nullptr && request.headers == headers_sent) {
      return true;
    }
    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
      if (EqualsIgnoringCase(name, "Content-Length")) {
        continue;  // libcurl counts the body itself
      }
      has_content_type = has_content_type || EqualsIgnoringCase(name, "Content-Type");
      // "Name;" sends an empty value; "Name:" would remove the header instead.
      std::string line = name;
      line += value.empty() ? ";" : ": ";
      line += value;
      curl_slist* grown = curl_slist_append(list, line.c_str());
      if (grown == nullptr) {
        curl_slist_free_all(list);
        return false;
      }
      list = grown;
    }
    // No "Expect: 100-continue" round trip, and no form content type we did not ask for.
    for (const char* line : {"Expect:", has_content_type ? nullptr : "Content-Type:"}) {
      if (line == nullptr) {
        continue;
      }
      curl_slist* grown = curl_slist_append(list, line);
      if (grown == nullptr) {
        curl_slist_free_all(list);
        return false;
      }
      list = grown;
    }
    curl_slist_free_all(headers);
    headers = list;
    headers_sent = request.headers;
    return true;
  }
};

CurlTransport::CurlTransport() : CurlTransport(Settings{}) {}

CurlTransport::CurlTransport(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.idle_timeout_seconds) {
    settings_.idle_timeout_seconds = IdleTimeoutFromEnvironment();
  }
  GlobalInit();
  handle_ = std::make_unique<Handle>();
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    return;
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle_->error);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  if (*settings_.idle_timeout_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, *settings_.idle_timeout_seconds);
  }
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  if (settings_.proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy->c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");  // this proxy for every host
  }
}

CurlTransport::~CurlTransport() = default;

Result<HttpResponse> CurlTransport::RoundTrip(const HttpRequest& request) {
  auto failed = [&](std::string_view why) {
    return Fail(fmt::format("{} {}: {}", Operation(request.method), QuoteText(request.url), why));
  };
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    return failed("cannot start the HTTP client");
  }
  if (!handle_->SetHeaders(request)) {
    return failed("out of memory");
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle_->headers);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  if (request.basic_auth) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic_auth->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
  }
  if (!settings_.proxy) {
    ProxyChoice choice = ProxyFromEnvironment(request.url);
    curl_easy_setopt(curl, CURLOPT_PROXY, choice.proxy.c_str());  // "" goes direct
    curl_easy_setopt(curl, CURLOPT_NOPROXY, choice.no_proxy.c_str());
  }

  Transfer transfer;
  transfer.request = &request;
  transfer.max_buffered_body = settings_.max_buffered_body;
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  handle_->error[0] = '\0';

  CURLcode code = curl_easy_perform(curl);
  // The credentials stay in the handle no longer than the request.
  curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  if (code == CURLE_WRITE_ERROR && transfer.response.sink_failure) {
    return std::move(transfer.response);
  }
  if (transfer.too_large) {
    return failed(fmt::format("answer body larger than {} bytes", settings_.max_buffered_body));
  }
  if (code == CURLE_OPERATION_TIMEDOUT &&
      std::string_view(handle_->error).starts_with(kLowSpeedMessage)) {
    Failure stalled =
        failed(fmt::format("stalled: less than 1 byte/s for {} s (QUORVEL_IDLE_TIMEOUT)",
                           *settings_.idle_timeout_seconds));
    stalled.network = NetworkFault::kStalled;
    return stalled;
  }
  if (code != CURLE_OK) {
    Failure failure = failed(handle_->error[0] != '\0' ? handle_->error : curl_easy_strerror(code));
    failure.network = FaultOf(code, transfer.response.status_code != 0);
    return failure;
  }
  return std::move(transfer.response);
}

}  // namespace quorvel
