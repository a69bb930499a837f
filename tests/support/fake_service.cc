/*
 * Runs an httplib server on a thread of its own and answers requests from a script that the test
 * sets up. A request first passes the pre-routing hook, which masks a multipart type, and then a
 * catch-all handler that copies it into a record, asks Answer() for the scripted reply and fills
 * in the response. The test and the server's pool threads share the routes, the queue and the
 * records under one mutex, so a test may add answers while the server runs. The connection count
 * is a separate atomic, raised by the task queue.
 */
#include "support/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "fault_injection.h"

namespace quorvel::test {
namespace {

// A route answers its own path and the paths beneath it (the same segments
// followed by more, such as an id): "/api/box/upload" answers
// "/api/box/upload/u-1/status" but never "/api/box/uploads".
bool RouteMatches(std::string_view route, std::string_view path) {
  if (path.substr(0, route.size()) != route) {
    return false;
  }
  // The size test comes first, so path[route.size()] is read only when the path is longer than the
  // route. An empty route, or one ending in '/', already stops at a segment boundary.
  return path.size() == route.size() || route.empty() || route.back() == '/' ||
         path[route.size()] == '/';
}

// Carries the real multipart type from the pre-routing hook to the handler, which puts it back and
// keeps this name out of the record.
constexpr const char* kHiddenContentType = "X-Fake-Service-Content-Type";

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The path of a request target, also of the absolute form a proxy receives.
std::string PathOf(std::string_view target) {
  if (size_t scheme = target.find("://"); scheme != std::string_view::npos && target[0] != '/') {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  return std::string(target.substr(0, target.find('?')));
}

// Hands accepted connections to a thread pool and counts them.
class CountingQueue final : public httplib::TaskQueue {
 public:
  explicit CountingQueue(std::shared_ptr<std::atomic<int>> count)
      : count_(std::move(count)), pool_(8) {}
  void enqueue(std::function<void()> fn) override {
    // httplib enqueues one task per accepted connection, not per request, so requests that reuse a
    // connection do not raise the count.
    ++*count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::shared_ptr<std::atomic<int>> count_;
  httplib::ThreadPool pool_;
};

}  // namespace

// Defined here so that the header needs no httplib include.
struct FakeService::Server {
  httplib::Server http;
};

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameLetters(key, name)) {
      return value;
    }
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return SameLetters(header.first, name); });
}

FakeService::FakeService(std::string host) : host_(std::move(host)), server_(new Server) {
  httplib::Server& http = server_->http;
  // httplib owns and deletes the queue returned here; the captured shared pointer keeps the
  // counter alive for it.
  http.new_task_queue = [count = connections_] { return new CountingQueue(count); };
  // A low limit would make the server close a reused connection after some requests, and the
  // reconnect would distort Connections().
  http.set_keep_alive_max_count(1'000'000);
  http.set_tcp_nodelay(true);  // answers go out at once, not after the client's delayed ACK
  // A multipart body would be parsed into parts and lost as bytes: hide its
  // content type from the server until the body has been read whole.
  http.set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
    std::string type = in.get_header_value("Content-Type");
    if (type.rfind("multipart/", 0) == 0) {
      auto& headers = const_cast<httplib::Request&>(in).headers;  // the server's own, non-const
      headers.erase("Content-Type");
      headers.emplace("Content-Type", "application/octet-stream");
      headers.emplace(kHiddenContentType, type);
    }
    // Unhandled lets httplib go on to read the body and call the handler below.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs on pool threads, possibly several at once; shared state is touched only through Answer(),
  // which locks.
  auto serve = [this](const httplib::Request& in, httplib::Response& out) {
    RecordedRequest request;
    request.method = in.method;
    request.target = in.target;
    request.path = PathOf(in.target);
    for (const auto& [name, value] : in.headers) {
      if (SameLetters(name, kHiddenContentType)) {
        continue;
      }
      // The hook left application/octet-stream under this name, so the record takes the client's
      // own value instead.
      bool hidden = SameLetters(name, "Content-Type") && in.has_header(kHiddenContentType);
      request.headers.emplace_back(name, hidden ? in.get_header_value(kHiddenContentType) : value);
    }
    request.body = in.body;
    request.remotePort = in.remote_port;
    CannedAnswer answer = Answer(request);
    // The port pair picks out the connection, which is shut down before httplib gets to write the
    // response filled in below.
    if (answer.drop) {
      sandbox::ShutDownConnection(in.local_port, in.remote_port);
    }
    out.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
      out.set_header(name, value);
    }
    // set_content would set a Content-Type header, so a body without a type is assigned directly.
    if (!answer.contentType.empty()) {
      out.set_content(answer.body, answer.contentType);
    } else {
      out.body = answer.body;
    }
  };
  const char* any = ".*";
  http.Get(any, serve);
  http.Post(any, serve);
  http.Put(any, serve);
  http.Patch(any, serve);
  http.Delete(any, serve);
  http.Options(any, serve);
  // Binding before the thread starts means that the port is known, and a failure can be thrown,
  // while no thread needs joining.
  port_ = http.bind_to_any_port(host_);
  if (port_ <= 0) {
    throw std::runtime_error("fake service: cannot listen on " + host_);
  }
  thread_ = std::thread([this] { server_->http.listen_after_bind(); });
  // Until the loop runs, stop() would not reach it and the destructor would wait forever.
  while (!server_->http.is_running()) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

FakeService::~FakeService() {
  // stop() has to come first, because the thread ends only when listen_after_bind() returns.
  server_->http.stop();
  thread_.join();
}

std::string FakeService::BaseURL() const { return "http://" + host_ + ":" + std::to_string(port_); }

void FakeService::On(std::string method, std::string pathPrefix, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.push_back(Route{std::move(method), std::move(pathPrefix), std::move(handler)});
}

void FakeService::On(std::string method, std::string pathPrefix, CannedAnswer answer) {
  On(std::move(method), std::move(pathPrefix),
     [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeService::Enqueue(CannedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(answer));
}

std::vector<RecordedRequest> FakeService::Requests() const {
  // The copy is made under the lock, so the caller can read it while further requests arrive.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeService::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

CannedAnswer FakeService::Answer(const RecordedRequest& request) {
  // The chosen handler is copied out and called after the lock is released. It may therefore call
  // On(), Enqueue() or Requests() itself, which would deadlock on the held mutex, and routes_ may
  // grow meanwhile.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before an answer is picked, so dropped and unmatched requests are counted as well.
    requests_.push_back(request);
    if (!queue_.empty()) {
      CannedAnswer next = std::move(queue_.front());
      queue_.erase(queue_.begin());
      return next;
    }
    // Walks from the newest route to the oldest, which is how a later registration overrides an
    // earlier one.
    for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
      if ((route->method.empty() || route->method == request.method) &&
          RouteMatches(route->path, request.path)) {
        handler = route->handler;
        break;
      }
    }
  }
  if (!handler) {
    return ServiceError(404, 404, "no handler for " + request.method + " " + request.path);
  }
  return handler(request);
}

CannedAnswer FakeService::Json(int status, std::string body) {
  return CannedAnswer{status, "application/json", std::move(body), {}};
}

CannedAnswer FakeService::ServiceError(int status, int code, std::string_view description) {
  std::string body = "{\"error\":{\"code\":" + std::to_string(code) + ",\"description\":\"";
  for (char c : description) {
    // Only quotes and backslashes are escaped, so the description must be free of control
    // characters for the body to be valid JSON.
    if (c == '"' || c == '\\') {
      body += '\\';
    }
    body += c;
  }
  return Json(status, body + "\"}}");
}

CannedAnswer FakeService::Dropped() {
  CannedAnswer answer;
  answer.drop = true;
  return answer;
}

CannedAnswer FakeService::Document(std::string contentType, std::string body) {
  return CannedAnswer{200, std::move(contentType), std::move(body), {}};
}

CannedAnswer FakeService::Redirect(int status, std::string location) {
  return CannedAnswer{status, "", "", {{"Location", std::move(location)}}};
}

}  // namespace quorvel::test
