/*
 * Puts the sandbox behind an HTTP server on the loopback address. One handler serves the
 * registered methods on every path: it first asks the optional fault injector for a verdict, then
 * copies the request into an ApiRequest, lets the sandbox answer and copies the answer back.
 * Errors raised by the library or by exceptions are given the same kind of error body. Handlers
 * can run on several threads at once, so the sandbox and the injector are shared between them.
 */
#include "http_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace quorvel::sandbox {
namespace {

constexpr const char* kHost = "127.0.0.1";

// The request path for the log: no query, control characters escaped.
std::string LogPath(const std::string& target) {
  std::string out;
  // Cutting at the first ? or # keeps query values out of the log. Escaping control characters
  // keeps a request on one line: a line feed becomes \x0a.
  for (char c : target.substr(0, target.find_first_of("?#"))) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else {
      out += c;
    }
  }
  return out;
}

void Log(const httplib::Request& req, const httplib::Response& res) {
  static std::mutex mu;
  // The line is formatted before the lock is taken, so threads wait for each other only while
  // writing.
  const std::string line =
      fmt::format("{} {} {}\n", LogPath(req.method), LogPath(req.target), res.status);
  std::lock_guard lock(mu);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Answer(const ApiResponse& answer, httplib::Response& res) {
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type);
}

// Holds or refuses the request as `faults` says; true when it is answered.
// `drop` tells whether the answer is to be lost.
bool InjectFault(FaultInjector& faults, httplib::Response& res, bool* drop) {
  const FaultVerdict verdict = faults.Next(std::chrono::steady_clock::now());
  *drop = verdict.drop;
  if (verdict.stall) {
    // Only this worker thread sleeps. A stall alone does not answer the request, which goes on to
    // the rate check below.
    std::this_thread::sleep_for(faults.config().stall_for);
  }
  if (!verdict.retry_after) {
    return false;
  }
  const std::string wait = std::to_string(*verdict.retry_after);
  Answer(ErrorAnswer(429, 429, "Zbyt wiele żądań", "Spróbuj ponownie za " + wait + " s"), res);
  res.set_header("Retry-After", wait);
  return true;
}

}  // namespace

Status Serve(Sandbox& sandbox, int port, const std::function<void(int)>& on_listening,
             FaultInjector* faults) {
  httplib::Server server;
  server.set_payload_max_length(kMaxRequestBody);
  server.set_logger(Log);

  const auto handler = [&sandbox, faults](const httplib::Request& req, httplib::Response& res) {
    bool drop = false;
    // A request refused for its rate ends here, so it neither reaches the sandbox nor has its
    // connection cut.
    if (faults != nullptr && InjectFault(*faults, res, &drop)) {
      return;
    }
    ApiRequest request;
    request.method = req.method;
    request.target = req.target;
    request.authorization = req.get_header_value("Authorization");
    request.multipart = req.is_multipart_form_data();
    if (request.multipart) {
      for (const auto& [name, part] : req.files) {
        request.parts.emplace(name, part.content);  // the first part of a name counts
      }
    } else {
      request.body = req.body;
    }
    Answer(sandbox.Handle(request), res);
    // The cut comes after Handle, so whatever the sandbox recorded stands although the client gets
    // no answer.
    if (drop) {
      ShutDownConnection(req.local_port, req.remote_port);
    }
  };
  constexpr const char* kAnyPath = "/.*";
  server.Get(kAnyPath, handler);
  server.Post(kAnyPath, handler);
  server.Put(kAnyPath, handler);
  server.Patch(kAnyPath, handler);
  server.Delete(kAnyPath, handler);
  server.Options(kAnyPath, handler);

  // Errors the server library answers itself (a body over the limit, a request
  // it cannot read) get an ErrorResult body like every other failure.
  const httplib::Server::HandlerWithResponse fill_error = [](const httplib::Request&,
                                                             httplib::Response& res) {
    // An error that already has a body came from the handler and keeps its own details.
    if (!res.body.empty()) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    const char* description = res.status == 404   ? "Nie znaleziono"
                              : res.status == 413 ? "Żądanie jest zbyt duże"
                                                  : "Błąd żądania HTTP";
    Answer(ErrorAnswer(res.status, res.status, description), res);
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(fill_error);
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        Answer(ErrorAnswer(500, 500, "Błąd wewnętrzny"), res);
      });

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(kHost);
    if (bound < 0) {
      return Fail(fmt::format("cannot listen on {}: no free port", kHost));
    }
  } else if (!server.bind_to_port(kHost, port)) {
    return Fail(fmt::format("cannot listen on {}:{} (in use?)", kHost, port));
  }
  // The port is bound but listen_after_bind has not run yet; that call blocks while the server
  // runs, so the callback has to come first.
  on_listening(bound);
  if (!server.listen_after_bind()) {
    return Fail("the server stopped");
  }
  return Ok();
}

}  // namespace quorvel::sandbox
