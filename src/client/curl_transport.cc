#include "client/curl_transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "client/answer_reader.h"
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

// What the callbacks work on during one transfer.
struct Transfer {
  AnswerReader reader;
  // An exception of a callback, thrown again once libcurl has returned.
  std::exception_ptr thrown;
};

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    return transfer->reader.HeaderLine(TrimLineEnd(std::string_view(data, length))) ? length : 0;
  } catch (...) {
    transfer->thrown = std::current_exception();
    return 0;
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    return transfer->reader.Body(std::string_view(data, length)) ? length : 0;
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
  // libcurl writes here during a transfer, so the buffer must live as long as the handle that
  // holds its address.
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

  AnswerReader::Limits limits;
  limits.max_buffered_body = settings_.max_buffered_body;
  Transfer transfer{AnswerReader(request, limits), nullptr};
  AnswerReader& reader = transfer.reader;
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
  if (code == CURLE_WRITE_ERROR && reader.Response().sink_failure) {
    return std::move(reader.Response());
  }
  if (reader.TooLarge()) {
    return failed(fmt::format("answer body larger than {} bytes", settings_.max_buffered_body));
  }
  if (code == CURLE_OK) {
    reader.Finish();
  }
  std::optional<std::string> why = reader.Refused();
  if (code == CURLE_OK && !why) {
    long final_status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &final_status);
    if (final_status != reader.Response().status_code) {
      why = fmt::format("answer with status {} read as {}", final_status,
                        reader.Response().status_code);
    }
  }
  if (why) {
    Failure refused = failed(*why);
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
  if (code == CURLE_UNSUPPORTED_PROTOCOL && reader.Answered()) {
    const std::string* location = FindHeader(reader.Response().headers, "Location");
    return failed(fmt::format("redirect to {} not followed: {}",
                              QuoteText(WithoutUserInfo(location ? *location : "", secrets)),
                              secure ? "an https address is left only for https ones"
                                     : "only http and https addresses are followed"));
  }
  if (code != CURLE_OK) {
    Failure failure = failed(handle_->error[0] != '\0' ? handle_->error : curl_easy_strerror(code));
    failure.network = FaultOf(code, reader.Answered());
    return failure;
  }
  return std::move(reader.Response());
}

}  // namespace quorvel
