#include "client/curl_transport.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "client/json_dom.h"
#include "client/quote_text.h"
#include "client/url.h"

namespace quorvel {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kBufferSize = 128L * 1024;
// How libcurl's message begins when the low-speed limit ends a transfer, and
// when the bound of the whole request does.
constexpr std::string_view kLowSpeedMessage = "Operation too slow";
constexpr std::string_view kTimeoutMessage = "Operation timed out";
// Bytes of a decoded answer handed on at a time.
constexpr size_t kInflateChunk = size_t{64} * 1024;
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

// Decodes one gzip body as it arrives; knows whether the stream ended.
class GzipDecoder {
 public:
  GzipDecoder() = default;
  ~GzipDecoder() {
    if (started_) {
      inflateEnd(&stream_);
    }
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Hands each decoded piece of `data` to `deliver` (which gives false to
  // stop). Fails on data that is not gzip.
  template <class Deliver>
  Status Feed(std::string_view data, Deliver&& deliver) {
    if (!started_) {
      // 16 + MAX_WBITS: a gzip header and trailer, nothing else.
      if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
      }
      started_ = true;
      out_.resize(kInflateChunk);
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0) {
      if (ended_) {
        // Another member follows the one that ended.
        if (inflateReset(&stream_) != Z_OK) {
          return Fail("gzip data of the answer cannot be decoded");
        }
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
      }
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        return Fail("gzip data of the answer cannot be decoded");
      }
      ended_ = result == Z_STREAM_END;
      const size_t produced = out_.size() - stream_.avail_out;
      if (produced > 0 && !deliver(std::string_view(out_.data(), produced))) {
        return Fail("");  // the receiver said why
      }
      if (result == Z_BUF_ERROR && produced == 0) {
        break;  // needs more input
      }
    }
    return Ok();
  }

  // Whether what came so far is whole: nothing, or streams that ended.
  bool Whole() const { return !started_ || ended_; }

 private:
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::vector<char> out_;
};

// What the callbacks gather during one transfer.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  size_t max_buffered_body = 0;
  bool too_large = false;
  // Any status line came, a redirect's or an interim one's included: the
  // request reached something that answered.
  bool answered = false;
  // Between a status line and the blank line that ends its head.
  bool in_head = false;
  bool body_began = false;
  std::optional<unsigned long long> content_length;
  std::string content_encoding;
  std::optional<GzipDecoder> gzip;
  unsigned long long encoded = 0;
  unsigned long long decoded = 0;
  // Why the answer was refused for what it holds.
  std::optional<std::string> refused;
  // An exception of a callback, thrown again once libcurl has returned.
  std::exception_ptr thrown;

  bool ToSink() const { return request->success_sink != nullptr && response.status_code < 300; }

  void NewAnswer() {
    response.headers.clear();
    response.body.clear();
    in_head = true;
    body_began = false;
    content_length.reset();
    content_encoding.clear();
    gzip.reset();
    encoded = 0;
    decoded = 0;
  }
};

// The length a Content-Length value gives: digits, or a list of equal ones
// ("10, 10"). None for a value that is not one length.
std::optional<unsigned long long> ParseContentLength(std::string_view value) {
  std::optional<unsigned long long> length;
  while (true) {
    const size_t comma = std::min(value.find(','), value.size());
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (item.empty() || item.size() > 19 ||
        item.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    const unsigned long long parsed = std::strtoull(std::string(item).c_str(), nullptr, 10);
    if (length && *length != parsed) {
      return std::nullopt;
    }
    length = parsed;
    if (comma == value.size()) {
      return length;
    }
    value.remove_prefix(comma + 1);
  }
}

size_t HeaderLine(Transfer* transfer, std::string_view line, size_t length) {
  HttpResponse& response = transfer->response;
  if (!transfer->in_head) {
    if (transfer->body_began || line.substr(0, 5) != "HTTP/") {
      return length;  // a trailer after the body: not part of the answer we read
    }
    // A new status line: an earlier answer (redirect, 1xx) is over. Only
    // here, at the start of a head: a header that looks like one is a header.
    transfer->NewAnswer();
    transfer->answered = true;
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
  if (line.empty()) {
    transfer->in_head = false;
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return length;
  }
  std::string_view name = TrimBlanks(line.substr(0, colon));
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsIgnoringCase(name, "Content-Length")) {
    const std::optional<unsigned long long> expected = ParseContentLength(value);
    if (!expected && value.find(',') != std::string_view::npos) {
      transfer->refused = fmt::format("answer with conflicting lengths ({})", QuoteText(value));
      return 0;
    }
    if (expected && transfer->content_length && *transfer->content_length != *expected) {
      transfer->refused = fmt::format("answer with conflicting lengths ({} and {})",
                                      *transfer->content_length, *expected);
      return 0;
    }
    if (expected) {
      transfer->content_length = expected;
      if (!transfer->ToSink() && *expected <= transfer->max_buffered_body) {
        // With the room a JSON reader reads past the end of a text it reads
        // where it lies, so that the body can be read without a copy.
        response.body.reserve(*expected + JsonDocument::kPadding);
      }
    }
  } else if (EqualsIgnoringCase(name, "Content-Encoding")) {
    if (!transfer->content_encoding.empty()) {
      transfer->content_encoding += ", ";
    }
    transfer->content_encoding += value;
  }
  response.headers.emplace_back(std::string(name), std::string(value));
  return length;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    return HeaderLine(transfer, TrimLineEnd(std::string_view(data, length)), length);
  } catch (...) {
    transfer->thrown = std::current_exception();
    return 0;
  }
}

// Takes decoded bytes of the answer: into the success sink or into memory.
bool Deliver(Transfer* transfer, std::string_view data) {
  HttpResponse& response = transfer->response;
  transfer->decoded += data.size();
  if (transfer->ToSink()) {
    // A body in memory has its own bound; one that goes to a file has this one.
    if (transfer->decoded > kInflationFloor &&
        transfer->decoded / kMaxInflation > transfer->encoded) {
      transfer->refused =
          fmt::format("answer grows past {} times its size when decoded ({} bytes from {})",
                      kMaxInflation, transfer->decoded, transfer->encoded);
      return false;
    }
    response.body_in_sink = true;
    Status written = transfer->request->success_sink->Write(data);
    if (!written) {
      response.sink_failure = std::move(written.error());
      return false;
    }
    return true;
  }
  if (response.body.size() + data.size() > transfer->max_buffered_body) {
    transfer->too_large = true;
    return false;
  }
  response.body.append(data);
  return true;
}

size_t BodyBytes(Transfer* transfer, std::string_view data) {
  if (!transfer->body_began) {
    transfer->body_began = true;
    transfer->in_head = false;
    const std::string& encoding = transfer->content_encoding;
    if (EqualsIgnoringCase(encoding, "gzip") || EqualsIgnoringCase(encoding, "x-gzip")) {
      transfer->gzip.emplace();
    } else if (!encoding.empty() && !EqualsIgnoringCase(encoding, "identity")) {
      transfer->refused =
          fmt::format("answer in a content encoding not asked for ({})", QuoteText(encoding));
      return 0;
    }
  }
  transfer->encoded += data.size();
  if (!transfer->gzip) {
    return Deliver(transfer, data) ? data.size() : 0;
  }
  Status fed =
      transfer->gzip->Feed(data, [&](std::string_view piece) { return Deliver(transfer, piece); });
  if (!fed && !fed.error().message.empty()) {
    transfer->refused = fed.error().message;
  }
  return fed ? data.size() : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return BodyBytes(transfer, std::string_view(data, size * count));
  } catch (...) {
    transfer->thrown = std::current_exception();
    return 0;
  }
}

// Which failures may be worth another try. A connection that broke after an
// answer began is not one of them, and no connection after any answer (a
// redirect's included) means the request had reached something already.
NetworkFault FaultOf(CURLcode code, bool answerBegan) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return answerBegan ? NetworkFault::kNone : NetworkFault::kConnect;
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

// `text` with the user information taken out of every address in it
// ("http://user:pw@host" becomes "http://host"), and each of `secrets`
// masked where it still shows (an address too broken to be read as one).
std::string WithoutUserInfo(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t found = text.find("://"); found != std::string_view::npos;
       found = text.find("://", pos)) {
    const size_t authority = found + 3;
    const size_t end = std::min(text.find_first_of("/?#'\"<> \t\r\n`", authority), text.size());
    const size_t at = text.substr(0, end).rfind('@');
    out.append(text.substr(pos, authority - pos));
    pos = at != std::string_view::npos && at >= authority ? at + 1 : authority;
  }
  out.append(text.substr(pos));
  for (const std::string& secret : secrets) {
    if (secret.empty()) {
      continue;
    }
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 5)) {
      out.replace(at, secret.size(), "xxxxx");
    }
  }
  return out;
}

// What of `address` must never show: its password as written and decoded,
// or, when it cannot be read, all that stands between "://" and its last "@".
void AddSecrets(std::string_view address, std::vector<std::string>* secrets) {
  const size_t start = address.find("://");
  const size_t at = address.rfind('@');
  if (start == std::string_view::npos || at == std::string_view::npos || at < start + 3) {
    return;
  }
  Result<ParsedURL> parsed = ParseURL(address);
  if (!parsed) {
    secrets->emplace_back(address.substr(start + 3, at - start - 3));
    return;
  }
  if (parsed->HasPassword) {
    secrets->push_back(parsed->Password);
    const std::string_view userinfo = address.substr(start + 3, at - start - 3);
    if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
      secrets->emplace_back(userinfo.substr(colon + 1));
    }
  }
}

}  // namespace

// Whole seconds from `variable`: unset, empty or not a plain decimal number
// gives `fallback`; a value past the largest counts as the largest.
long SecondsFromEnvironment(const char* variable, long fallback) {
  const std::string text = Getenv(variable);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  long seconds = 0;
  for (const char digit : text) {
    seconds = seconds > kMaxIdleTimeoutSeconds / 10
                  ? kMaxIdleTimeoutSeconds
                  : std::min<long>(seconds * 10 + (digit - '0'), kMaxIdleTimeoutSeconds);
  }
  return seconds;
}

long IdleTimeoutFromEnvironment() {
  return SecondsFromEnvironment("QUORVEL_IDLE_TIMEOUT", kDefaultIdleTimeoutSeconds);
}

long RequestTimeoutFromEnvironment() {
  return SecondsFromEnvironment("QUORVEL_REQUEST_TIMEOUT", kDefaultRequestTimeoutSeconds);
}

bool UsableProxyScheme(std::string_view proxy) {
  const size_t end = proxy.find("://");
  if (end == std::string_view::npos) {
    return true;
  }
  const std::string_view scheme = proxy.substr(0, end);
  return EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https");
}

ProxyChoice ProxyFromEnvironment(std::string_view url) {
  ProxyChoice choice;
  auto take = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (std::string value = Getenv(name); !value.empty()) {
        choice.proxy = std::move(value);
        choice.variable = name;
        return;
      }
    }
  };
  if (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://") {
    take({"HTTPS_PROXY", "https_proxy"});
  } else if (Getenv("REQUEST_METHOD").empty()) {
    take({"HTTP_PROXY", "http_proxy"});
  } else {
    take({"http_proxy"});
  }
  std::string no_proxy = GetenvAny({"NO_PROXY", "no_proxy"});
  if (TrimBlanks(no_proxy) == "*") {
    choice.proxy.clear();
    choice.variable.clear();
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
    // No "Expect: 100-continue" round trip, and no form content type we did not
    // ask for. Answers may come compressed; `OnBody` decodes them.
    for (const char* line :
         {"Expect:", "Accept-Encoding: gzip", has_content_type ? nullptr : "Content-Type:"}) {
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
  if (!settings_.request_timeout_seconds) {
    settings_.request_timeout_seconds = RequestTimeoutFromEnvironment();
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
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  if (*settings_.request_timeout_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, *settings_.request_timeout_seconds);
  }
  if (settings_.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (*settings_.idle_timeout_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, *settings_.idle_timeout_seconds);
  }
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  // Content codings are decoded here, where the decoded size is bounded and a
  // stream that stops short is seen.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  if (settings_.proxy) {
    curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy->c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");  // this proxy for every host
  }
}

CurlTransport::~CurlTransport() = default;

Result<HttpResponse> CurlTransport::RoundTrip(const HttpRequest& request) {
  ProxyChoice environment;
  if (!settings_.proxy) {
    environment = ProxyFromEnvironment(request.url);
  }
  // Nothing of a password in the address or the proxy leaves this function.
  std::vector<std::string> secrets;
  AddSecrets(request.url, &secrets);
  AddSecrets(settings_.proxy ? *settings_.proxy : environment.proxy, &secrets);
  const std::string url = WithoutUserInfo(request.url, secrets);
  auto failed = [&](std::string_view why) {
    return Fail(fmt::format("{} {}: {}", Operation(request.method), QuoteText(url),
                            WithoutUserInfo(why, secrets)));
  };
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    return failed("cannot start the HTTP client");
  }
  const std::string& proxy = settings_.proxy ? *settings_.proxy : environment.proxy;
  if (!UsableProxyScheme(proxy)) {
    // A setting of this machine: its own words say what to change.
    return LocalFail(fmt::format(
        "proxy {}{}: only http and https proxies are supported",
        QuoteText(WithoutUserInfo(proxy, secrets)),
        environment.variable.empty() ? std::string() : " (" + environment.variable + ")"));
  }
  if (!handle_->SetHeaders(request)) {
    return failed("out of memory");
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // From an https address only to https ones: the body and the answer are
  // never sent in clear because an answer said so.
  const bool secure = EqualsIgnoringCase(request.url.substr(0, 8), "https://");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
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
    curl_easy_setopt(curl, CURLOPT_PROXY, environment.proxy.c_str());  // "" goes direct
    curl_easy_setopt(curl, CURLOPT_NOPROXY, environment.no_proxy.c_str());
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
  if (transfer.thrown) {
    std::rethrow_exception(transfer.thrown);
  }
  if (code == CURLE_WRITE_ERROR && transfer.response.sink_failure) {
    return std::move(transfer.response);
  }
  if (transfer.too_large) {
    return failed(fmt::format("answer body larger than {} bytes", settings_.max_buffered_body));
  }
  if (code == CURLE_OK && !transfer.refused && transfer.gzip && !transfer.gzip->Whole()) {
    transfer.refused = "gzip data of the answer ends early";
  }
  if (code == CURLE_OK && !transfer.refused) {
    long final_status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &final_status);
    if (final_status != transfer.response.status_code) {
      transfer.refused = fmt::format("answer with status {} read as {}", final_status,
                                     transfer.response.status_code);
    }
  }
  if (transfer.refused) {
    Failure refused = failed(*transfer.refused);
    refused.refused = true;
    return refused;
  }
  if (code == CURLE_OPERATION_TIMEDOUT &&
      std::string_view(handle_->error).starts_with(kLowSpeedMessage)) {
    Failure stalled =
        failed(fmt::format("stalled: less than 1 byte/s for {} s (QUORVEL_IDLE_TIMEOUT)",
                           *settings_.idle_timeout_seconds));
    stalled.network = NetworkFault::kStalled;
    return stalled;
  }
  if (code == CURLE_OPERATION_TIMEDOUT &&
      std::string_view(handle_->error).starts_with(kTimeoutMessage)) {
    Failure late = failed(fmt::format("no whole answer within {} s (QUORVEL_REQUEST_TIMEOUT)",
                                      *settings_.request_timeout_seconds));
    late.network = NetworkFault::kStalled;
    return late;
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL && transfer.answered) {
    const std::string* location = FindHeader(transfer.response.headers, "Location");
    return failed(fmt::format("redirect to {} not followed: {}",
                              QuoteText(WithoutUserInfo(location ? *location : "", secrets)),
                              secure ? "an https address is left only for https ones"
                                     : "only http and https addresses are followed"));
  }
  if (code != CURLE_OK) {
    Failure failure = failed(handle_->error[0] != '\0' ? handle_->error : curl_easy_strerror(code));
    failure.network = FaultOf(code, transfer.answered);
    return failure;
  }
  return std::move(transfer.response);
}

}  // namespace quorvel
