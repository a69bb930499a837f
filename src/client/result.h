#ifndef QUORVEL_CLIENT_RESULT_H_
#define QUORVEL_CLIENT_RESULT_H_

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace quorvel {

class Error;
class GenericOpenAPIError;

/// Why a request got no answer, where the transport can tell; decides
/// whether the request may be tried again.
enum class NetworkFault : unsigned char {
  kNone,
  kConnect,  // no connection was made: the request never left
  kDropped,  // the connection broke before an answer began
  kStalled,  // no answer in time
};

/// An error value: the text a user reads, the operation's error record and
/// the endpoint error it came from when there are. (`Error` is a wire record's
/// name.) Context is added with `Wrap`, which keeps all of it.
struct Failure {
  std::string message;
  /// The code, description and details of a failed operation: the service's
  /// error record, or the client's own code (5001 to 5012) with its fixed text.
  std::shared_ptr<const Error> error;
  std::shared_ptr<const GenericOpenAPIError> api;
  /// A failure of this machine (a temporary file that cannot be made or
  /// written), not of the service or the way to it: its text says what to fix
  /// and is reported as it is.
  bool local = false;
  /// An answer that came and was refused for what it holds (a body that
  /// grows without bound, a compressed stream cut short, two lengths): its
  /// text says why and is reported as it is.
  bool refused = false;
  NetworkFault network = NetworkFault::kNone;
  /// The HTTP status of the error answer the failure came from; 0 when no
  /// answer with an error status came.
  int httpStatus = 0;

  const std::string& text() const { return message; }
};

/// A new failure.
inline Failure Fail(std::string message) {
  Failure failure;
  failure.message = std::move(message);
  return failure;
}

/// A new failure of this machine (see `Failure::local`).
inline Failure LocalFail(std::string message) {
  Failure failure = Fail(std::move(message));
  failure.local = true;
  return failure;
}

/// "context: message", keeping what else the failure carries.
inline Failure Wrap(std::string_view context, Failure failure) {
  failure.message.insert(0, std::string(context) + ": ");
  return failure;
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
