#include "cli/outbox/outbox_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>

#include "cli/files/atomic_file.h"
#include "cli/output/errno_text.h"

namespace quorvel::cli {
namespace {

Status SyncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) {
    return PathFailure("open", path, errno);
  }
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0 && err != EINVAL) {  // EINVAL: a file system that keeps nothing to sync
    return PathFailure("sync", path, err);
  }
  return Ok();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::vector<std::string>> listInvoices(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> folder(::opendir(dir.c_str()));
  if (folder == nullptr) {
    return PathFailure("open", dir, errno);
  }
  struct Found {
    timespec modified;
    std::string name;
  };
  std::vector<Found> found;
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.' || name.size() <= 4 ||
        name.compare(name.size() - 4, 4, ".xml") != 0) {
      continue;
    }
    struct stat info {};
    if (::fstatat(::dirfd(folder.get()), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
      continue;  // gone meanwhile, a dangling link, or no regular file
    }
    found.push_back({info.st_mtim, name});
  }
  if (errno != 0) {
    return PathFailure("read", dir, errno);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) {
      return a.modified.tv_sec < b.modified.tv_sec;
    }
    if (a.modified.tv_nsec != b.modified.tv_nsec) {
      return a.modified.tv_nsec < b.modified.tv_nsec;
    }
    return a.name < b.name;
  });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (Found& f : found) {
    names.push_back(std::move(f.name));
  }
  return names;
}

Status makeSubfolder(const std::string& dir, std::string_view sub) {
  const std::string path = dir + "/" + std::string(sub);
  if (::mkdir(path.c_str(), 0755) == 0) {
    return SyncPath(dir, true);
  }
  if (errno != EEXIST) {
    return PathFailure("mkdir", path, errno);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return PathFailure("stat", path, errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return PathFailure("mkdir", path, ENOTDIR);
  }
  return Ok();
}

Status writeDurably(const std::string& path, std::string_view bytes) {
  if (Status written = WriteFileAtomically(path, bytes, 0644); !written) {
    return written;
  }
  return SyncPath(path, false);
}

Status moveInto(const std::string& dir, std::string_view name, std::string_view sub) {
  const std::string from = dir + "/" + std::string(name);
  const std::string to = dir + "/" + std::string(sub) + "/" + std::string(name);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return PathFailure("rename", from, errno);
  }
  if (Status synced = SyncPath(dir + "/" + std::string(sub), true); !synced) {
    return synced;
  }
  return SyncPath(dir, true);
}

bool existsIn(const std::string& dir, std::string_view sub, std::string_view name) {
  struct stat info {};
  const std::string path = dir + "/" + std::string(sub) + "/" + std::string(name);
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace quorvel::cli
