/*
 * Sends a request, decides whether its outcome is worth another try, and waits between tries.
 * SendWithRetries drives the loop: after each attempt it asks TransientReason whether to go on,
 * then WaitBefore for how long, which takes a usable Retry-After from the answer or falls back to
 * Backoff. When it gives up, the caller gets the last outcome unchanged, be it an answer or a
 * failure. The request is changed during each attempt, as its sink is swapped for a counting one
 * and then put back.
 */
#include "client/retry.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "client/client.h"
#include "client/quote_text.h"
#include "client/trace.h"

namespace quorvel {
namespace {

// Counts what reaches the real sink: a document that began to arrive cannot
// be asked for again into the same file.
class CountingSink final : public BodySink {
 public:
  explicit CountingSink(BodySink* inner) : inner_(inner) {}
  Status Write(std::string_view chunk) override {
    // Counted before the write, so a chunk that fails partway still rules out a retry: some of it
    // may already be in the file.
    bytes_ += chunk.size();
    return inner_->Write(chunk);
  }
  size_t bytes() const { return bytes_; }

 private:
  BodySink* inner_;
  size_t bytes_ = 0;
};

void TraceAttempt(const HttpRequest& request, const Result<HttpResponse>& outcome, size_t sunk,
                  std::chrono::milliseconds took) {
  if (!Tracing()) {
    return;
  }
  const std::string url = WithoutCredentials(request.url);
  if (!outcome) {
    Trace(fmt::format("{} {} failed after {} ms: {}", request.method, url, took.count(),
                      outcome.error().message));
    return;
  }
  const size_t bytes = outcome->body_in_sink ? sunk : outcome->body.size();
  Trace(fmt::format("{} {} -> {}, {} bytes, {} ms", request.method, url, outcome->status, bytes,
                    took.count()));
}

// How long to wait before retry `retry`: the answer's Retry-After, else the
// doubling backoff. Nothing when the service asks for more than we wait.
std::optional<std::chrono::seconds> WaitBefore(const Result<HttpResponse>& outcome, int retry) {
  if (outcome) {
    if (const std::string* header = FindHeader(outcome->headers, "Retry-After")) {
      if (auto asked = ParseRetryAfter(*header, std::time(nullptr))) {
        // A wait of exactly 600 s is accepted; 601 s ends the tries.
        if (*asked > kMaxRetryAfter) {
          return std::nullopt;
        }
        return *asked;
      }
    }
  }
  // Also reached when the header is there but cannot be parsed.
  return Backoff(retry);
}

}  // namespace

bool TransientStatus(int code) {
  switch (code) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// Retries 1, 2, 3 and 6 wait 1, 2, 4 and 32 s, and later ones stay at 32. The loop stops at the
// cap, so a large retry number cannot overflow the wait.
std::chrono::seconds Backoff(int retry) {
  std::chrono::seconds wait{1};
  for (int i = 1; i < retry && wait < kMaxBackoff; ++i) {
    wait *= 2;
  }
  return std::min(wait, kMaxBackoff);
}

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Ten or more digits are not added up, which keeps the sum far from overflow; the result is
    // one second over the limit, so WaitBefore refuses it.
    if (value.size() > 9) {
      return std::chrono::seconds(kMaxRetryAfter + std::chrono::seconds(1));
    }
    long long seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
    }
    return std::chrono::seconds(seconds);
  }
  // curl_getdate needs a terminated string, which a view does not promise, hence the copy. It
  // returns -1 for text it cannot read as a date.
  const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
  if (when == -1) {
    return std::nullopt;
  }
  return std::chrono::seconds(when > now ? when - now : 0);
}

std::optional<std::string> TransientReason(const Result<HttpResponse>& outcome, bool repeatable) {
  if (outcome) {
    if (repeatable && TransientStatus(outcome->status_code)) {
      return outcome->status;
    }
    return std::nullopt;
  }
  switch (outcome.error().network) {
    // The one failure that ignores repeatable: no connection was made, so sending again cannot
    // carry out the operation twice.
    case NetworkFault::kConnect:
      return "no connection";
    case NetworkFault::kDropped:
      return repeatable ? std::optional<std::string>("connection broken before an answer")
                        : std::nullopt;
    case NetworkFault::kStalled:
      return repeatable ? std::optional<std::string>("no answer in time") : std::nullopt;
    // The default for a Failure, so local faults and others without a known network cause are not
    // retried.
    case NetworkFault::kNone:
      break;
  }
  return std::nullopt;
}

Result<HttpResponse> SendWithRetries(APIClient& client, const Operation& op, HttpRequest& request) {
  const RetryPolicy& policy = client.GetConfig().Retry;
  BodySink* const sink = request.success_sink;
  for (int retry = 1;; ++retry) {
    // Made anew for each attempt, so the count covers this attempt alone.
    std::optional<CountingSink> counting;
    if (sink != nullptr) {
      request.success_sink = &counting.emplace(sink);
    }
    const auto started = std::chrono::steady_clock::now();
    Result<HttpResponse> outcome = client.callAPI(request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // The counting sink dies with this pass of the loop; without this the request would keep a
    // pointer to it, even after returning to the caller.
    request.success_sink = sink;
    const size_t sunk = counting ? counting->bytes() : 0;
    TraceAttempt(request, outcome, sunk, took);

    // The variable retry numbers the try that would come next, so retries = 2 allows three sends
    // and retries = 0 just one. Once any byte has reached the sink the outcome is final, even a
    // broken connection, since another attempt would append the document to what is already there.
    if (retry > policy.retries || sunk > 0) {
      return outcome;
    }
    std::optional<std::string> reason = TransientReason(outcome, op.repeatable);
    if (!reason) {
      return outcome;
    }
    std::optional<std::chrono::seconds> wait = WaitBefore(outcome, retry);
    if (!wait) {
      Trace(fmt::format("not retrying: the service asks to wait longer than {} s",
                        kMaxRetryAfter.count()));
      return outcome;
    }
    // The reason may be the service's own words: shown as any service text is.
    const std::string line = fmt::format("Retrying in {} s: {} (retry {} of {})", wait->count(),
                                         EscapeControl(*reason), retry, policy.retries);
    Trace(line);
    if (policy.announce) {
      policy.announce(line);
    }
    if (policy.sleep) {
      policy.sleep(*wait);
    } else {
      std::this_thread::sleep_for(*wait);
    }
  }
}

}  // namespace quorvel
