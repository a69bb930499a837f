#include "client/trace.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "client/quote_text.h"

namespace quorvel {
namespace {

// A static inside a function is built on first use, so the sink is ready even during static
// initialization elsewhere.
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

void SetTraceSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }

bool Tracing() { return static_cast<bool>(Sink()); }

void Trace(std::string_view text) {
  if (!Tracing()) {
    return;
  }
  Sink()("* " + EscapeControl(text));
}

void TraceLastError(const Error& error) {
  if (!Tracing()) {
    return;
  }
  Trace(fmt::format("error {}: {}", error.GetCode(), error.GetDescription()));
  if (error.HasDetails()) {
    Trace("details: " + error.GetDetails());
  }
}

std::string WithoutCredentials(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < authority) {
    return std::string(url);
  }
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

}  // namespace quorvel
