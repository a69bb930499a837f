#ifndef QUORVEL_SANDBOX_SHA256_H_
#define QUORVEL_SANDBOX_SHA256_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvel::sandbox {

/// SHA-256 of `data`. The sandbox needs it for the document digests that KSeF
/// prints in a UPO and in the package metadata.
std::array<uint8_t, 32> Sha256(std::string_view data);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_SHA256_H_
