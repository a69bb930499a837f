/*
 * Downloads the invoices of one subject type and time range and saves them under the output
 * directory. downloadInvoices checks the options and the directory, then fetchPackage sends a
 * request under a fresh id and waits for the package as a temporary file. savePackage works on
 * that file while the directory lock is held, and gets a callback that has the service render an
 * invoice's XML. A failing step ends the run through fail(), so the order of the steps decides
 * what has already been done by then.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/atomic_file.h"
#include "cli/b64.h"
#include "cli/commands.h"
#include "cli/download_files.h"
#include "cli/file_naming.h"
#include "cli/new_client.h"
#include "cli/output.h"
#include "cli/package_pass.h"
#include "cli/time_range.h"
#include "cli/uuid.h"
#include "cli/wait_for_result.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_ksef_invoice_query_start_range.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/temp_registry.h"

namespace quorvel::cli {
namespace {

// A new file can be made in `dir`. Checked before anything is sent, so that
// no package is prepared that could not be saved; leaves nothing behind.
Status checkWritable(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  // EISDIR belongs here because a kernel that does not know O_TMPFILE sees a plain attempt to open
  // a directory for writing. Other errors, such as EACCES, are real answers about `dir` and go
  // straight to the failure below.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No anonymous files on this file system: a named one, removed at once.
    std::string name = joinPath(dir, ".quorvel-check-XXXXXX");
    // The guard lives to the end of this block, so it spans both the creation and the unlink of
    // the named file.
    InterruptsBlocked blocked;
    // mkostemp writes the chosen name over the X's in place, so `name` must be a writable string,
    // and the unlink then gets the real name.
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

// An advisory lock on the output directory itself (no file is added to it),
// held while a run extracts and renames there: two runs into one directory
// take turns instead of taking each other's files.
class DirectoryLock {
 public:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  // The moved-from lock is left with -1, so only one destructor closes the descriptor. A second
  // close could hit an unrelated file that had since been given the same number.
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

 private:
  int fd_;
};

// The flock belongs to the open directory descriptor and ends when that is closed, so the lock
// lasts as long as the returned object.
Result<DirectoryLock> lockDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return PathFailure("open", dir, errno);
  }
  // Owned from here on, so the failure return in the wait loop closes the descriptor too.
  DirectoryLock lock(fd);
  // The first try does not block, so that the waiting message appears only when another holder
  // exists.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return lock;  // taken, or a file system without locks
  }
  msg("Output directory in use by another run, waiting");
  while (::flock(fd, LOCK_EX) != 0) {
    // A signal can interrupt the blocking call; that is no failure, so the wait starts again.
    if (errno != EINTR) {
      return PathFailure("lock", dir, errno);
    }
  }
  return lock;
}

// Asks for the package and waits for it.
Result<TempFile> fetchPackage(QuorvelClient& client, const Options& options) {
  Result<std::string> downloadId = newUUID();
  if (!downloadId) {
    return downloadId.error();
  }
  msg("Invoices download id: {}", *downloadId);
  msg("Sending download request");
  // The id is chosen on this side and sent with the request; the same id then names the result to
  // ask for.
  Result<bool> accepted = client.BoxDownloadInvoices(NewBoxDownloadInvoicesRequest(
      *downloadId, false, options.subjectType,
      NewKsefInvoiceQueryStartRange(options.rangeFrom, options.rangeTo)));
  if (!accepted) {
    return accepted.error();
  }
  if (!*accepted) {
    return Fail("download request not accepted by the service");
  }
  msg("Download request sent");
  return waitForResult(options, client,
                       [&] { return client.BoxDownloadInvoicesResultFile(*downloadId); });
}

}  // namespace

int downloadInvoices(Options& options) {
  InstallInterruptCleanup();
  Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
  if (!client) {
    return fail(client.error());
  }
  if (Status range = checkTimeRange(options); !range) {
    return fail(range.error());
  }
  if (options.subjectType.empty()) {
    return fail(Fail("subject type not specified"));
  }
  if (!TakesFormat(Command::DownloadInvoices, options.format)) {
    return fail(Fail("unsupported output format: " + options.format));
  }
  if (options.outDir.empty()) {
    return fail(Fail("output directory not specified"));
  }
  if (Status made = makeDirectories(options.outDir, 0755); !made) {
    return fail(made.error());
  }
  if (Status writable = checkWritable(options.outDir); !writable) {
    return fail(writable.error());
  }
  msg("Time range:           {} - {}", toDateString(options.rangeFrom),
      toDateString(options.rangeTo));
  msg("Subject type:         {}", options.subjectType);

  Result<TempFile> package = fetchPackage(**client, options);
  if (!package) {
    return fail(package.error());
  }
  // Taken only after the package has arrived, so a run that is still waiting for the service does
  // not hold up others. `lock` stays in scope until the function returns and so covers all of
  // savePackage.
  Result<DirectoryLock> lock = lockDirectory(options.outDir);
  if (!lock) {
    return fail(lock.error());
  }
  msg("Invoices downloaded, unzipping");
  QuorvelClient& service = **client;
  // Holds references to `service` and `options`, so it must not be called after this function
  // returns.
  RenderInvoice render = [&](const std::string& ksefNumber,
                             std::string_view xml) -> Result<std::string> {
    KsefInvoiceVisualizeRequest request =
        NewKsefInvoiceVisualizeRequest(false, b64e(xml), options.format, options.lang);
    request.SetInvoiceKsefNumber(ksefNumber);
    return service.KsefInvoiceVisualize(std::move(request));
  };
  // The result is kept and tested only after Remove(), so the temporary package is removed whether
  // saving worked or not.
  Status saved = savePackage(package->Fd(), options.outDir,
                             PackageSettings{options.fileName, options.format}, render);
  package->Remove();
  if (!saved) {
    return fail(saved.error());
  }
  msg("Invoices saved to:    {}", options.outDir);
  msg("Done");
  return 0;
}

}  // namespace quorvel::cli
