#ifndef QUORVEL_CLI_FILES_UUID_H_
#define QUORVEL_CLI_FILES_UUID_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/result.h"

namespace quorvel::cli {

/// Fills a buffer with random bytes the way getrandom(2) does: returns the
/// count written, or -1 with errno set.
using RandomSource = ssize_t (*)(void* buffer, size_t length, unsigned flags);

/// A random version 4 UUID in its 36-character lower-case form, drawn from
/// the system's cryptographic source.
Result<std::string> newUUID();

/// The same, from the given source (tests pass a failing one).
Result<std::string> newUUID(RandomSource source);

/// The text form of 16 bytes with the version 4 and RFC 4122 variant bits set.
std::string formatUUIDv4(std::array<uint8_t, 16> bytes);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_UUID_H_
