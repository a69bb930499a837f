#include "client/form_body.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/multipart.h"

namespace quorvel {
namespace {

// Trailing slashes go first, so "/a/b/" gives "b"; "/" alone stays "/".
std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// Appends what remains of `fd` to `out`. A read failure ends the data early;
// what was read is kept.
void AppendFile(int fd, std::string* out) {
  // The size serves only to reserve memory; pipes and other non-regular files skip that, and the
  // loop reads on whatever size was reported.
  struct stat info {};
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && position >= 0 &&
      info.st_size > position) {
    out->reserve(out->size() + static_cast<size_t>(info.st_size - position) + 64);
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    out->append(buffer, static_cast<size_t>(got));
  }
}

// `text` as a quoted parameter of a part header may hold it: a quote and a
// backslash escaped, CR and LF percent-encoded as browsers do, so that no
// name can end the header or add one.
std::string HeaderParameter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> MultipartBody(std::vector<FormFile>& files, std::string* contentType) {
  std::string body;
  MultipartWriter writer(&body);
  for (FormFile& file : files) {
    if (file.fd < 0 && file.fileBytes.empty()) {
      continue;
    }
    std::string disposition =
        fmt::format("form-data; name=\"{}\"", HeaderParameter(file.formFileName));
    if (!file.fileName.empty()) {
      disposition += fmt::format("; filename=\"{}\"", HeaderParameter(BaseName(file.fileName)));
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Disposition", std::move(disposition)}};
    if (!file.contentType.empty()) {
      headers.emplace_back("Content-Type", file.contentType);
    }
    const size_t part_start = writer.CreatePart(std::move(headers));
    const size_t data_start = body.size();
    if (file.fd >= 0) {
      AppendFile(file.fd, &body);
    } else {
      writer.Write(file.fileBytes);
      std::string().swap(file.fileBytes);  // the body holds the only copy now
    }
    if (body.size() == data_start) {
      writer.DiscardPart(part_start);  // a part without data is left out
    }
  }
  *contentType = writer.FormDataContentType();
  writer.Close();
  return body;
}

}  // namespace quorvel
