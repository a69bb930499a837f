#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands/commands.h"
#include "cli/commands/range_download.h"
#include "cli/download_files.h"
#include "cli/file_naming.h"
#include "cli/output.h"
#include "cli/package_pass.h"
#include "cli/uuid.h"
#include "cli/wait_for_result.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/temp_file.h"
#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// Rendered documents up to this size stay in memory on their way to their
// file; larger ones pass through a temporary file.
constexpr size_t kRenderedInMemory = size_t{8} << 20;

// A new file can be made in `dir`. Checked before anything is sent, so that
// no package is prepared that could not be saved; leaves nothing behind.
Status checkWritable(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No anonymous files on this file system: a named one, removed at once.
    std::string name = joinPath(dir, ".quorvel-check-XXXXXX");
    InterruptsBlocked blocked;
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (fd < 0) {
    return Fail(fmt::format("output directory not writable: {}: {}", dir, ErrnoText(errno)));
  }
  ::close(fd);
  return Ok();
}

// The lock file of an output directory, while a run extracts and renames
// there.
constexpr char kLockName[] = ".quorvel-cli.lock";

// Held while a run extracts and renames in the output directory: two runs
// into one directory take turns instead of taking each other's files. The
// lock is a write lock (one of the open file description) on the file
// kLockName in the directory, which only a writer of the directory can make,
// and which is made readable and writable by its owner alone: a user who
// may only read the directory can neither make it nor open it, so cannot
// hold the lock and keep every run waiting. The file is removed while still
// held, at the end or by an interrupt, so that the directory holds only what
// the run made; a run that waited for it finds it gone and makes its own.
class DirectoryLock {
 public:
  DirectoryLock(int dirFd, int fd, int slot) : dirFd_(dirFd), fd_(fd), slot_(slot) {}
  DirectoryLock(DirectoryLock&& other) noexcept
      : dirFd_(std::exchange(other.dirFd_, -1)),
        fd_(std::exchange(other.fd_, -1)),
        slot_(std::exchange(other.slot_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock() {
    if (fd_ >= 0) {
      // Removed only while it is still the file under that name (an entry
      // of the package could have taken the name).
      if (SameFile(dirFd_, fd_)) {
        ::unlinkat(dirFd_, kLockName, 0);
      }
      UnregisterTemporary(slot_);
      ::close(fd_);
    }
    if (dirFd_ >= 0) {
      ::close(dirFd_);
    }
  }

  // Whether `fd` is the file named kLockName in the directory `dirFd`.
  static bool SameFile(int dirFd, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 &&
           ::fstatat(dirFd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

 private:
  int dirFd_;
  int fd_;
  int slot_;
};

Result<DirectoryLock> lockDirectory(const std::string& dir, Output& out) {
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    return PathFailure("open", dir, errno);
  }
  const std::string path = joinPath(dir, kLockName);
  bool told = false;
  for (;;) {
    const int fd = ::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      ::close(dirFd);
      return PathFailure("lock", path, error);
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int locked = ::fcntl(fd, F_OFD_SETLK, &lock);
    if (locked != 0 && (errno == EAGAIN || errno == EACCES)) {
      if (!told) {
        out.Line("Output directory in use by another run, waiting");
        told = true;
      }
      while ((locked = ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
      }
    }
    // A file system without locks (errno ENOLCK or EINVAL) is written
    // without one, as before there were locks.
    if (locked != 0 && errno != ENOLCK && errno != EINVAL) {
      const int error = errno;
      ::close(fd);
      ::close(dirFd);
      return PathFailure("lock", path, error);
    }
    InterruptsBlocked blocked;  // registered as soon as it is ours
    if (DirectoryLock::SameFile(dirFd, fd)) {
      ::fchmod(fd, 0600);  // whoever made it, only its owner opens it
      return DirectoryLock(dirFd, fd, RegisterTemporary(dirFd, kLockName));
    }
    ::close(fd);  // removed by the run that held it: the next one is made anew
  }
}

// Asks for the package and waits for it.
Result<TempFile> fetchPackage(QuorvelClient& client, const Options& options, Output& out) {
  Result<std::string> downloadId = newUUID();
  if (!downloadId) {
    return downloadId.error();
  }
  out.Msg("Invoices download id: {}", *downloadId);
  out.Report().Set("download_id", *downloadId);
  out.Line("Sending download request");
  Result<bool> accepted = client.BoxDownloadInvoices(NewBoxDownloadInvoicesRequest(
      *downloadId, false, options.subjectType,
      NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo)));
  if (!accepted) {
    return accepted.error();
  }
  if (!*accepted) {
    return Fail("download request not accepted by the service");
  }
  out.Line("Download request sent");
  return waitForResult(
      options, client, [&] { return client.BoxDownloadInvoicesResultFile(*downloadId); },
      WaitHooksFor(out));
}

}  // namespace

Status downloadInvoices(const Options& given, Output& out, QuorvelClient& client) {
  Result<Options> checked = checkRangeDownload(given);
  if (!checked) {
    return checked.error();
  }
  const Options& options = *checked;
  if (Status made = makeDirectories(options.outDir, 0755); !made) {
    return made;
  }
  if (Status writable = checkWritable(options.outDir); !writable) {
    return writable;
  }
  // The package arrives into a temporary file: a temporary directory that
  // cannot take one is found before the package is asked for.
  if (Result<TempFile> probe = TempFile::Create("QuorvelPackage"); !probe) {
    return probe.error();
  }
  printRange(options, out);

  Result<TempFile> package = fetchPackage(client, options, out);
  if (!package) {
    return package.error();
  }
  Result<DirectoryLock> lock = lockDirectory(options.outDir, out);
  if (!lock) {
    return lock.error();
  }
  out.Line("Invoices downloaded, unzipping");
  // One line per invoice: they go out in blocks, and whenever a rendering
  // keeps the pass waiting.
  OutputHeldBack held;
  client.KeepDocumentsInMemory(kRenderedInMemory);
  // The request is written ahead, off the thread that sends it.
  const auto prepare = [&](const std::string& ksefNumber,
                           std::string_view xml) -> Result<std::string> {
    KsefInvoiceVisualizeRequest request =
        NewKsefInvoiceVisualizeRequest(false, b64e(xml), options.format, options.lang);
    request.SetInvoiceKsefNumber(ksefNumber);
    return request.MarshalJSON();
  };
  const auto render = [&](const std::string&, std::string_view json) -> Result<std::string> {
    return client.KsefInvoiceVisualize(Written<KsefInvoiceVisualizeRequest>{json});
  };
  PackageSettings settings{options.fileName, options.format};
  int64_t count = 0;
  settings.saved = [&](const std::string& ksefNumber, const std::string& path) {
    out.Report().AddFile(ksefNumber, path);
    ++count;
  };
  Status saved = savePackage(package->Fd(), options.outDir, settings, Renderer(render, prepare));
  package->Remove();
  if (!saved) {
    return saved;
  }
  out.Msg("Invoices saved to:    {}", options.outDir);
  out.Report().Set("out_dir", options.outDir);
  out.Report().Set("count", count);
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
