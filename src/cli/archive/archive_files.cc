/*
 * Helpers for the archive's layout and durability: the folder an invoice belongs in, the end of a
 * month in local time, and a flush of the file system that holds a directory.
 */
#include "cli/archive/archive_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output/errno_text.h"
#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

bool Digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return !text.empty();
}

Timestamp LocalTime(int64_t year, int month, int day, std::string_view timeOfDay) {
  Result<Timestamp> t =
      parseDateTime(fmt::format("{:04}-{:02}-{:02}", year, month, day), timeOfDay);
  // A time that cannot be parsed gives a default Timestamp, not a failure.
  return t ? *t : Timestamp{};
}

}  // namespace

std::string MonthFolder(std::string_view issueDate) {
  // Only the first seven characters count: "2026-03-05" gives "2026-03", while "2026-13-05" is
  // undated.
  if (issueDate.size() >= 7 && Digits(issueDate.substr(0, 4)) && issueDate[4] == '-' &&
      Digits(issueDate.substr(5, 2))) {
    const int month = (issueDate[5] - '0') * 10 + (issueDate[6] - '0');
    if (month >= 1 && month <= 12) {
      return std::string(issueDate.substr(0, 7));
    }
  }
  return "undated";
}

Timestamp MonthEnd(const Timestamp& t) {
  const CivilTime c = t.Civil();
  return LocalTime(c.year, c.month, DaysInMonth(c.year, c.month), "23:59:59");
}

Status SyncFileSystem(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return PathFailure("open", dir, errno);
  }
  const int synced = ::syncfs(fd);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (synced != 0) {
    return PathFailure("sync", dir, error);
  }
  return Ok();
}

}  // namespace quorvel::cli
