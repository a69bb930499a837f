#ifndef QUORVEL_TESTS_SUPPORT_FAKE_SERVICE_H_
#define QUORVEL_TESTS_SUPPORT_FAKE_SERVICE_H_

// A stand-in for the Quorvel service in tests: an HTTP server on a loopback
// address and an ephemeral port, in a thread of its own.
//
//   quorvel::test::FakeService service;
//   service.On("POST", "/api/invoice/visualize", FakeService::Document("application/pdf", "%PDF"));
//   auto client = quorvel::NewQuorvelClient(service.BaseURL() + "/api", "id", "key");
//   ...
//   EXPECT_EQ(service.Requests().at(0).Header("Accept"), "text/html,application/pdf,...");
//
// It records every request (method, raw target, headers, body) and answers
// from a script: queued answers first, in order, then the latest handler
// registered for the method and the path or a path above it (whole segments:
// "/api/box/upload" answers "/api/box/upload/u-1" but not "/api/box/uploads"),
// else 404 with an error
// record. It counts the TCP connections it accepts, and it can stand in for an
// HTTP proxy: a request sent through it keeps its absolute-form target
// ("http://127.0.0.1:1234/api/...") in `target`, and handlers match on the path
// part alone. For runs of the built binary point QUORVEL_SERVICE_URL at
// `BaseURL()`.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line, escapes kept
  std::string path;    // the path part of `target`, escapes kept, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // tells the client's connections apart

  /// The first value of header `name` (letter case ignored), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct CannedAnswer {
  int status = 200;
  std::string contentType = "application/json";  // empty: no Content-Type header
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // more headers, e.g. Location
  /// Take the request in but close the connection without a byte of answer,
  /// as a connection lost on the way back does.
  bool drop = false;
};

class FakeService {
 public:
  using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

  /// Listens on `host` (another loopback address such as 127.0.0.2 makes a
  /// second host for redirect tests).
  explicit FakeService(std::string host = "127.0.0.1");
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  int Port() const { return port_; }

  /// Answers requests with `method` ("" for any) whose path is `pathPrefix`
  /// or lies beneath it, segment by segment; later registrations win over
  /// earlier ones.
  void On(std::string method, std::string pathPrefix, Handler handler);
  void On(std::string method, std::string pathPrefix, CannedAnswer answer);
  /// An answer for the next request, whatever it is; queued answers go first.
  void Enqueue(CannedAnswer answer);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  /// TCP connections accepted so far.
  int Connections() const { return connections_->load(); }

  static CannedAnswer Json(int status, std::string body);
  /// An error record {"error":{"code":code,"description":description}}.
  static CannedAnswer ServiceError(int status, int code, std::string_view description);
  static CannedAnswer Document(std::string contentType, std::string body);
  static CannedAnswer Redirect(int status, std::string location);
  static CannedAnswer Dropped();

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct Server;

  CannedAnswer Answer(const RecordedRequest& request);

  std::string host_;
  int port_ = 0;
  std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<CannedAnswer> queue_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_FAKE_SERVICE_H_
