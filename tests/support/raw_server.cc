/*
 * Runs a scripted TCP server on background threads. The constructor binds the socket and starts
 * Serve, which accepts connections and gives each a thread running Answer; that thread reads a
 * request, records it, calls the handler and writes the scripted bytes. `mutex_` guards the
 * recorded requests, and `changed_` signals both new requests and shutdown. Destruction raises
 * `stopping_`, wakes the waiters, then joins the acceptor before the connection threads.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quorvel::test {
namespace {

// The request's head and as much of its body as Content-Length announces.
std::string ReadRequest(int fd) {
  std::string data;
  char buffer[65536];
  // npos means the head is still incomplete. If the blank line starts at offset 40 and the length
  // is 5, `wanted` becomes 40 + 4 + 5 = 49.
  size_t wanted = std::string::npos;
  while (data.size() < wanted) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 30'000) <= 0) {
      break;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
    const size_t head_end = data.find("\r\n\r\n");
    if (wanted == std::string::npos && head_end != std::string::npos) {
      size_t length = 0;
      for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
        const size_t at = data.find(name);
        // A match past the head belongs to the body and must not set the length.
        if (at != std::string::npos && at < head_end) {
          length = std::strtoull(data.c_str() + at + std::strlen(name), nullptr, 10);
        }
      }
      wanted = head_end + 4 + length;
    }
  }
  return data;
}

// False when the client went away.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RawServer::RawServer(Handler answer, std::string host)
    : handler_(std::move(answer)), host_(std::move(host)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (listener_ < 0 || inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0) {
    throw std::runtime_error("raw server: cannot listen on " + host_);
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notification between
    // checking its condition and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  shutdown(listener_, SHUT_RDWR);
  // Serve appends to `connections_` without a lock, so it must have finished before the loop walks
  // that vector.
  thread_.join();
  for (std::thread& connection : connections_) {
    connection.join();
  }
  close(listener_);
}

std::string RawServer::BaseURL() const { return "http://" + host_ + ":" + std::to_string(port_); }

std::vector<std::string> RawServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void RawServer::WaitForRequests(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || requests_.size() >= count; });
}

void RawServer::Serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    connections_.emplace_back([this, fd] { Answer(fd); });
  }
}

void RawServer::Answer(int fd) {
  const std::string request = ReadRequest(fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
  // The handler runs outside the lock, so handlers for different connections may overlap.
  const RawAnswer answer = handler_(request);
  const size_t chunk = answer.chunk == 0 ? answer.bytes.size() : answer.chunk;
  size_t at = 0;
  // Ten bytes with a chunk of 4 go out as 4, 4 and 2. An empty answer still passes once, pause
  // included.
  do {
    if (answer.pause_ms > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(answer.pause_ms),
                            [&] { return stopping_.load(); })) {
        break;
      }
    }
    const std::string piece = answer.bytes.substr(at, chunk);
    if (!WriteAll(fd, piece)) {
      break;
    }
    at += piece.size();
  } while (at < answer.bytes.size());
  if (answer.stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_.load(); });
  }
  if (answer.reset) {
    // Lingering for zero seconds makes close send a reset and drop unsent data.
    linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  close(fd);
}

}  // namespace quorvel::test
