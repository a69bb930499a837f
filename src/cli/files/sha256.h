#ifndef QUORVEL_CLI_FILES_SHA256_H_
#define QUORVEL_CLI_FILES_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// A SHA-256 digest.
using Sha256Digest = std::array<uint8_t, 32>;

/// A digest in lower-case hexadecimal (64 characters), as sha256sum prints it.
std::string Sha256Hex(const Sha256Digest& digest);

/// A digest in standard base64 (44 characters), as the service writes hashes.
std::string Sha256Base64(const Sha256Digest& digest);

/// The lower-case hexadecimal text of a digest read back; false for any other text.
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest);

/// Digests bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  /// The digest of everything given; "sha256: ..." when the library failed
  /// (it could not allocate its state).
  Result<Sha256Digest> Finish();

 private:
  struct State;
  State* state_;
  bool failed_ = false;
};

/// The digest of `bytes`.
Result<Sha256Digest> Sha256Of(std::string_view bytes);

/// A file's size and digest, read in one pass.
struct FileDigest {
  uint64_t size = 0;
  Sha256Digest digest{};
};

/// Reads the regular file open as `fd` from its current offset to its end.
/// `path` names it in errors ("read <path>: ...").
Result<FileDigest> Sha256OfFd(int fd, std::string_view path);

/// Reads the regular file at `path` (a symbolic link is followed, as the
/// kernel does); anything but a regular file fails.
Result<FileDigest> Sha256OfFile(const std::string& path);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_FILES_SHA256_H_
