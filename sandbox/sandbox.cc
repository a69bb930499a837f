/*
 * Every request enters through Handle, which turns exceptions into a 500 answer, and is dispatched
 * by Route. Route splits the target into decoded segments, picks the environment from the first,
 * checks the credentials and then compares the remaining segments with the known paths. The two
 * environments hold separate state, while the configuration, the clock, the random source and the
 * start time are shared. Arrivals are computed from the time passed since the start, so no
 * background thread is needed.
 */
#include "sandbox.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "basic_auth.h"
#include "ksef_number.h"
#include "seed.h"
#include "verification_code.h"

namespace quorvel::sandbox {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// One path segment with its %XX escapes decoded; a broken escape stays as it is.
std::string DecodeSegment(std::string_view segment) {
  std::string out;
  for (size_t i = 0; i < segment.size(); ++i) {
    // Two characters must follow the '%', so "%2F" is decoded but a trailing "%2" is copied
    // unchanged.
    if (segment[i] == '%' && i + 2 < segment.size() && HexValue(segment[i + 1]) >= 0 &&
        HexValue(segment[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// The decoded segments of the target's path, without the query.
std::vector<std::string> Segments(std::string_view target) {
  const size_t query = target.find_first_of("?#");
  std::string_view path = target.substr(0, query);
  std::vector<std::string> segments;
  // A target without a leading slash gives no segments, which Route answers with 404.
  if (path.empty() || path.front() != '/') {
    return segments;
  }
  path.remove_prefix(1);
  for (;;) {
    const size_t slash = path.find('/');
    // Splitting comes before decoding, so an escaped slash stays inside its segment: "a%2Fb" gives
    // the single segment "a/b". A trailing slash adds an empty last segment.
    segments.push_back(DecodeSegment(path.substr(0, slash)));
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Whether the segments after the first equal `path`. The first names the environment and is left
// to Route, hence the index starting at 1.
bool Is(const std::vector<std::string>& segments, std::initializer_list<std::string_view> path) {
  if (segments.size() != path.size() + 1) {
    return false;
  }
  size_t i = 1;
  for (std::string_view part : path) {
    if (segments[i++] != part) {
      return false;
    }
  }
  return true;
}

// Whether `segments` is `path` followed by one id segment.
bool IsWithId(const std::vector<std::string>& segments,
              std::initializer_list<std::string_view> path) {
  if (segments.size() != path.size() + 2) {
    return false;
  }
  size_t i = 1;
  for (std::string_view part : path) {
    if (segments[i++] != part) {
      return false;
    }
  }
  return true;
}

ApiResponse MethodNotAllowed(std::string_view method) {
  return ErrorAnswer(405, 405, "Niedozwolona metoda",
                     "Metoda " + std::string(method) + " nie jest obsługiwana pod tym adresem");
}

}  // namespace

Timestamp SystemNow() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  Timestamp now;
  // Division rounds toward zero, so times before 1970 need a correction: -1 ms becomes second -1
  // with 999,000,000 nanoseconds, which keeps `nanos` from being negative.
  now.unix_seconds = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
  now.nanos = static_cast<int32_t>((millis % 1000 + 1000) % 1000 * 1'000'000);
  now.offset_seconds = 0;
  now.zulu = true;
  return now;
}

// The seeds call the member `clock_`, not the parameter, which has been moved from by then. This
// works because `clock_` is declared before the environments. Dividing by 86400 turns seconds into
// whole days since 1970.
Sandbox::Sandbox(SandboxConfig config, Clock clock, RandomSource random)
    : config_(std::move(config)),
      clock_(std::move(clock)),
      random_(std::move(random)),
      production_(SeedReceivedInvoices(clock_().unix_seconds / 86400)),
      test_(SeedReceivedInvoices(clock_().unix_seconds / 86400)),
      started_(clock_()) {}

void Sandbox::AddArrivals(Environment& env, const Timestamp& now) {
  if (config_.arrive_every <= 0) {
    return;
  }
  // This is the total since the start, not the number of new arrivals. With an interval of 10 and
  // 25 seconds passed it is 2, and the invoices are dated +10 and +20. A clock set back before the
  // start gives 0.
  const int64_t count =
      std::max<int64_t>(0, now.unix_seconds - started_.unix_seconds) / config_.arrive_every;
  env.Receive(count, [&](int64_t n, const StoredInvoice& model) {
    Timestamp at = started_;
    at.unix_seconds += (n + 1) * config_.arrive_every;
    at.nanos = 0;
    return ArrivedInvoice(model, n, at, Random());
  });
}

// Requests may run on several threads at once, so draws from the one source are serialised by the
// mutex.
uint64_t Sandbox::Random() {
  std::lock_guard lock(random_mu_);
  return random_();
}

std::string Sandbox::NewSessionId(const Timestamp& now) {
  const CivilTime day = now.Civil();
  return MakeSessionId(day.year, day.month, day.day, Random(), Random());
}

ApiResponse Sandbox::Handle(const ApiRequest& request) {
  try {
    return Route(request);
  } catch (const std::exception& e) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny", e.what());
  } catch (...) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny");
  }
}

ApiResponse Sandbox::Route(const ApiRequest& request) {
  const std::vector<std::string> segments = Segments(request.target);
  Environment* env = nullptr;
  std::string_view host;  // of KSeF's pages for the environment
  // The prefix is checked before the credentials: an unknown prefix gets 404 whatever the
  // credentials, while an unknown path under a known prefix gets 401 until they are right.
  if (!segments.empty() && segments[0] == "api") {
    env = &production_;
    host = kProductionHost;
  } else if (!segments.empty() && segments[0] == "api-test") {
    env = &test_;
    host = kTestHost;
  } else {
    return ErrorAnswer(404, 404, "Nie znaleziono", "Nieznany adres");
  }
  if (!CheckBasicAuth(request.authorization, config_.key_id, config_.key)) {
    return ErrorAnswer(401, 401, "Brak autoryzacji",
                       "Nieprawidłowy identyfikator klucza API lub klucz API");
  }
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  // Paths are matched before methods, so a known path with the wrong method gets 405 rather than
  // 404. No two of the patterns below match the same segments, so their order doesn't matter.
  if (Is(segments, {"box", "upload", "invoice"})) {
    return post ? UploadInvoice(*env, request) : MethodNotAllowed(request.method);
  }
  if (IsWithId(segments, {"box", "upload", "invoice"})) {
    return get ? UploadStatus(*env, UploadKind::kInvoice, segments.back())
               : MethodNotAllowed(request.method);
  }
  if (Is(segments, {"box", "upload", "batch"})) {
    return post ? UploadBatch(*env, request) : MethodNotAllowed(request.method);
  }
  if (IsWithId(segments, {"box", "upload", "batch"})) {
    return get ? UploadStatus(*env, UploadKind::kBatch, segments.back())
               : MethodNotAllowed(request.method);
  }
  if (Is(segments, {"invoice", "metadata"})) {
    return post ? Metadata(*env, request) : MethodNotAllowed(request.method);
  }
  if (Is(segments, {"box", "download", "invoices"})) {
    return post ? RequestPackage(*env, request) : MethodNotAllowed(request.method);
  }
  if (IsWithId(segments, {"box", "download", "invoices"})) {
    return get ? PackageResult(*env, segments.back()) : MethodNotAllowed(request.method);
  }
  if (Is(segments, {"invoice", "visualize"})) {
    return post ? VisualizeInvoice(host, request) : MethodNotAllowed(request.method);
  }
  if (Is(segments, {"invoice", "upo", "visualize"})) {
    return post ? VisualizeUpo(request) : MethodNotAllowed(request.method);
  }
  return ErrorAnswer(404, 404, "Nie znaleziono", "Nieznany adres");
}

}  // namespace quorvel::sandbox
