/*
 * Lists the invoice files of a folder, and writes and moves files in it so that one Sync covers
 * many changes. FolderChanges keeps a descriptor of each folder it has used; Write puts a file in
 * place through AtomicFile and reopens it, Move renames between open folders, and both note the
 * folders they changed. Sync flushes the files, then those folders. A change is certain to be on
 * the disk only after Sync succeeds: destroying the object closes descriptors and syncs nothing.
 */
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

// Syncing a directory makes the entries in it durable, which syncing the files alone does not
// promise.
Status SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) {
    return PathFailure("open", path, errno);
  }
  const int synced = ::fsync(fd);
  // Saved at once, because close() may change errno.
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
    // The length test keeps size() - 4 from wrapping around and asks for something before the
    // suffix: "a.xml" passes. The suffix must be in lower case.
    if (name.empty() || name.front() == '.' || name.size() <= 4 ||
        name.compare(name.size() - 4, 4, ".xml") != 0) {
      continue;
    }
    struct stat info {};
    // Looked up from the open folder and with flags 0, so a link is followed and judged by the
    // file it names.
    if (::fstatat(::dirfd(folder.get()), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
      continue;  // gone meanwhile, a dangling link, or no regular file
    }
    found.push_back({info.st_mtim, name});
  }
  if (errno != 0) {
    return PathFailure("read", dir, errno);
  }
  // Files with the same time to the nanosecond are ordered by name, so the result does not depend
  // on the order of readdir.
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
    // The new entry lives in the parent, so the parent is what gets synced.
    return SyncFolder(dir);
  }
  if (errno != EEXIST) {
    return PathFailure("mkdir", path, errno);
  }
  // The name is taken. stat() follows links, so a link to a directory is accepted as the
  // subfolder.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return PathFailure("stat", path, errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return PathFailure("mkdir", path, ENOTDIR);
  }
  return Ok();
}

FolderChanges::~FolderChanges() {
  Forget();
  for (const auto& [sub, fd] : opened_) {
    ::close(fd);
  }
}

// Closes the written files and empties both lists of changes, but keeps the folder descriptors in
// `opened_` for later calls. What was listed is no longer covered by a later Sync().
void FolderChanges::Forget() {
  for (const Written& file : files_) {
    ::close(file.fd);
  }
  files_.clear();
  folders_.clear();
}

Result<int> FolderChanges::Folder(std::string_view sub) {
  // The map compares with std::less<>, so the view is looked up without building a string.
  if (auto it = opened_.find(sub); it != opened_.end()) {
    return it->second;
  }
  const std::string path = sub.empty() ? dir_ : dir_ + "/" + std::string(sub);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) {
    return PathFailure("open", path, errno);
  }
  opened_.emplace(std::string(sub), fd);
  return fd;
}

Status FolderChanges::Write(std::string_view sub, std::string_view name, std::string_view bytes) {
  Result<int> folder = Folder(sub);
  if (!folder) {
    return folder.error();
  }
  const std::string path = dir_ + "/" + std::string(sub) + "/" + std::string(name);
  const std::string file_name(name);
  AtomicFile file;
  struct stat info {};
  // A new name is made from the folder; a name already there (a link to
  // follow, a file whose mode to keep) is left to the path's rules.
  const bool fresh =
      ::fstatat(*folder, file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  if (Status opened = fresh ? file.OpenAt(*folder, name, path, 0644) : file.Open(path, 0644);
      !opened) {
    return opened;
  }
  if (Status written = file.Write(bytes); !written) {
    return written;
  }
  if (Status committed = file.Commit(); !committed) {
    return committed;
  }
  // Opened after the commit, so the descriptor refers to the file now in place under that name.
  // Reading rights are enough for the fdatasync in Sync(), and `files_` owns the descriptor from
  // here on.
  const int fd = fresh ? ::openat(*folder, file_name.c_str(), O_RDONLY | O_CLOEXEC)
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return PathFailure("open", path, errno);
  }
  // Started now, the writes of a group overlap instead of waiting in turn
  // in Sync().
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // The result of the call above is not used: it only gives the writes a head start, and
  // durability comes from Sync().
  files_.push_back({fd, path});
  folders_.emplace(sub);
  return Ok();
}

Status FolderChanges::Move(std::string_view name, std::string_view sub) {
  Result<int> from = Folder("");
  if (!from) {
    return from.error();
  }
  Result<int> to = Folder(sub);
  if (!to) {
    return to.error();
  }
  const std::string file(name);
  // RENAME_NOREPLACE has the kernel check and rename in one step, so no file can appear in
  // between; a taken name fails with EEXIST.
  if (::renameat2(*from, file.c_str(), *to, file.c_str(), RENAME_NOREPLACE) != 0) {
    return PathFailure("rename", dir_ + "/" + file, errno);
  }
  // A rename changes two directories, the one that gains the name and the one that loses it, so
  // both are due for a sync.
  folders_.emplace(sub);
  folders_.emplace("");
  return Ok();
}

Status FolderChanges::Sync() {
  for (const Written& file : files_) {
    if (::fdatasync(file.fd) != 0 && errno != EINVAL) {
      const int err = errno;
      Forget();
      return PathFailure("sync", file.path, err);
    }
  }
  // Each name in `folders_` went through Folder() first, so at() finds its descriptor.
  for (const std::string& sub : folders_) {
    // EINVAL: a file system that keeps nothing to sync.
    if (::fsync(opened_.at(sub)) != 0 && errno != EINVAL) {
      const int err = errno;
      Forget();
      return PathFailure("sync", sub.empty() ? dir_ : dir_ + "/" + sub, err);
    }
  }
  Forget();
  return Ok();
}

bool existsIn(const std::string& dir, std::string_view sub, std::string_view name) {
  struct stat info {};
  const std::string path = dir + "/" + std::string(sub) + "/" + std::string(name);
  // lstat() does not follow links, so a dangling link counts as present.
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace quorvel::cli
