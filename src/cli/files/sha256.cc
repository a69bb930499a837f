/*
 * Computes SHA-256 digests with OpenSSL for bytes in memory, open descriptors and paths, and
 * converts them to and from text. Sha256OfFile checks the file type and passes its descriptor to
 * Sha256OfFd, which feeds a Sha256 chunk by chunk. Errors inside Sha256 are kept in failed_ and
 * come out only at Finish, so callers of Update have nothing to check.
 */
#include "cli/files/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "cli/output/errno_text.h"
#include "client/base64.h"

namespace quorvel::cli {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

// A constructor has no result to return, so a failed set-up is remembered in failed_.
Sha256::Sha256() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  failed_ =
      state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
  // Freeing a null context does nothing, so this also holds after a failed allocation.
  EVP_MD_CTX_free(state_->context);
  delete state_;
}

void Sha256::Update(std::string_view bytes) {
  // After one failure further input is ignored, so that no digest with a gap in it can be
  // returned.
  if (!failed_ && !bytes.empty()) {
    failed_ = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1;
  }
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  unsigned length = 0;
  if (failed_ || EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
      length != digest.size()) {
    failed_ = true;
    return Fail("sha256: the digest could not be computed");
  }
  // A second Finish therefore fails, and a later Update is ignored.
  failed_ = true;  // the state is spent
  return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // High half first: 0xBA is written as "ba".
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return text;
}

std::string Sha256Base64(const Sha256Digest& digest) {
  return Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Bytes are stored as they are parsed, so after a false result `digest` may be partly overwritten
// and must not be used.
bool ParseSha256Hex(std::string_view text, Sha256Digest& digest) {
  if (text.size() != digest.size() * 2) {
    return false;
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    return -1;
  };
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

Result<Sha256Digest> Sha256Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

Result<FileDigest> Sha256OfFd(int fd, std::string_view path) {
  // One buffer per thread for every file: a run that digests ten thousand
  // small files would otherwise spend more on allocating it than on reading.
  static constexpr size_t kChunk = size_t{256} * 1024;
  // Shared by all calls on a thread; each chunk is digested before the next read overwrites it.
  thread_local const std::unique_ptr<char[]> buffer(new char[kChunk]);
  Sha256 hash;
  FileDigest result;
  for (;;) {
    const ssize_t got = read(fd, buffer.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PathFailure("read", path, errno);
    }
    if (got == 0) {
      break;
    }
    hash.Update(std::string_view(buffer.get(), static_cast<size_t>(got)));
    result.size += static_cast<uint64_t>(got);
  }
  Result<Sha256Digest> digest = hash.Finish();
  if (!digest) {
    return Wrap(path, std::move(digest.error()));
  }
  result.digest = *digest;
  return result;
}

Result<FileDigest> Sha256OfFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; both are then refused by the type check.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return PathFailure("open", path, errno);
  }
  struct stat info {};
  // The result is complete before close runs, so close cannot change the errno it reports.
  Result<FileDigest> result =
      fstat(fd, &info) != 0    ? Result<FileDigest>(PathFailure("stat", path, errno))
      : !S_ISREG(info.st_mode) ? Result<FileDigest>(Fail("read " + path + ": not a regular file"))
                               : Sha256OfFd(fd, path);
  close(fd);
  return result;
}

}  // namespace quorvel::cli
