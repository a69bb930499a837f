#ifndef QUORVEL_CLIENT_CLIENT_ERROR_H_
#define QUORVEL_CLIENT_CLIENT_ERROR_H_

#include <cstdint>
#include <string_view>

namespace quorvel {

/// The client library's own error codes; the service's codes are told apart
/// by their range.
enum class ClientError : int32_t {
  kInvalidParameter = 5001,
  kConnectionFailed = 5002,
  kUnauthorized = 5003,
  kInvalidResponse = 5004,
  kException = 5005,
  kRequestFailed = 5006,
  kInvalidKeyAlgorithm = 5007,
  kInvalidKeyFormat = 5008,
  kKeyEncryptionFailed = 5009,
  kDataEncryptionFailed = 5010,
  kDataDecryptionFailed = 5011,
  kModelConversionFailed = 5012,
};

/// The fixed text of `code`; empty for a number that is no client error.
std::string_view Message(ClientError code);

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_CLIENT_ERROR_H_
