#ifndef QUORVEL_TESTS_SUPPORT_RAW_SERVER_H_
#define QUORVEL_TESTS_SUPPORT_RAW_SERVER_H_

// A loopback TCP server that answers with whatever bytes a test scripts, for
// the answers a well-behaved HTTP server cannot give: a body shorter than its
// Content-Length, a connection reset, an answer that never comes.
//
//   RawServer server([](const std::string& request) {
//     return RawAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"};
//   });
//   ... QUORVEL_SERVICE_URL = server.BaseURL()
//
// Each connection gets one answer to its first request, then is closed. A
// slow service: `pause_ms` before each write of `chunk` bytes.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

struct RawAnswer {
  std::string bytes;   // written as they are
  bool reset = false;  // close with a TCP reset instead of a clean end
  bool stall = false;  // after `bytes`, keep the connection open until the server stops
  int pause_ms = 0;    // wait this long before each write
  size_t chunk = 0;    // bytes per write; 0: all in one
};

class RawServer {
 public:
  /// `answer` gets the request's head and body as received.
  using Handler = std::function<RawAnswer(const std::string& request)>;

  explicit RawServer(Handler answer, std::string host = "127.0.0.1");
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  int Port() const { return port_; }

  std::vector<std::string> Requests() const;
  /// Blocks until `count` requests have arrived (or the server stops).
  void WaitForRequests(size_t count);

 private:
  void Serve();
  void Answer(int fd);

  Handler handler_;
  std::string host_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_SUPPORT_RAW_SERVER_H_
