/*
 * Builds the two kinds of JSON answer: failures go through the client's own ErrorResult model,
 * while successes wrap text the caller has already serialized.
 */
#include "api_exchange.h"

#include "client/model_error_result.h"

namespace quorvel::sandbox {

ApiResponse ErrorAnswer(int status, int code, std::string_view description,
                        std::string_view details) {
  Error error;
  error.SetCode(code);
  error.SetDescription(std::string(description));
  // With no details the field stays unset instead of holding an empty text.
  if (!details.empty()) {
    error.SetDetails(std::string(details));
  }
  ErrorResult result;
  result.SetError(std::move(error));
  auto json = result.MarshalJSON();  // texts and integers only: cannot fail
  return {status, "application/json", json ? *json : "{}"};
}

ApiResponse JsonAnswer(std::string json) { return {200, "application/json", std::move(json)}; }

}  // namespace quorvel::sandbox
