#ifndef QUORVEL_CLIENT_RESULT_H_
#define QUORVEL_CLIENT_RESULT_H_

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace quorvel {

class GenericOpenAPIError;

/// Why a request got no answer, where the transport can tell; decides
/// whether the request may be tried again.
enum class NetworkFault : unsigned char {
  kNone,
  kConnect,  // no connection was made: the request never left
  kDropped,  // the connection broke before an answer began
  kStalled,  // no answer in time
};

/// An error value: the text a user reads, the cause it wraps, and the endpoint
/// error it came from when there is one. (`Error` is a wire record's name.)
struct Failure {
  std::string message;
  std::shared_ptr<const Failure> cause;
  std::shared_ptr<const GenericOpenAPIError> api;
  /// A failure of this machine (a temporary file that cannot be made or
  /// written), not of the service or the way to it: its text says what to fix
  /// and is reported as it is.
  bool local = false;
  NetworkFault network = NetworkFault::kNone;

  const std::string& text() const { return message; }
};

/// A new failure with no cause.
inline Failure Fail(std::string message) {
  return Failure{std::move(message), nullptr, nullptr, false};
}

/// A new failure of this machine (see `Failure::local`).
inline Failure LocalFail(std::string message) {
  return Failure{std::move(message), nullptr, nullptr, true};
}

/// "context: cause", keeping the cause (and its endpoint error) attached.
inline Failure Wrap(std::string_view context, Failure cause) {
  Failure wrapped;
  wrapped.message = std::string(context) + ": " + cause.message;
  wrapped.api = cause.api;
  wrapped.local = cause.local;
  wrapped.network = cause.network;
  wrapped.cause = std::make_shared<const Failure>(std::move(cause));
  return wrapped;
}

template <class T>
class [[nodiscard]] Result : public tl::expected<T, Failure> {
 public:
  using Base = tl::expected<T, Failure>;
  using Base::Base;
  Result(Base other) : Base(std::move(other)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure) : Base(tl::unexpect, std::move(failure)) {}  // NOLINT
};

using Status = Result<void>;

/// The success value of a `Status`.
inline Status Ok() { return {}; }

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_RESULT_H_
