#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/archive/archive_commands.h"
#include "cli/archive/archive_files.h"
#include "cli/archive/archive_index.h"
#include "cli/commands/range_download.h"
#include "cli/export/metadata_reader.h"
#include "cli/files/atomic_file.h"
#include "cli/files/directory_lock.h"
#include "cli/files/download_files.h"
#include "cli/files/file_naming.h"
#include "cli/files/sha256.h"
#include "cli/output/errno_text.h"
#include "cli/package/ksef_number.h"
#include "cli/package/package_pass.h"
#include "cli/package/unzip.h"
#include "cli/package/zip_reader.h"
#include "cli/time/split_range.h"
#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

// A run starts this long before the end of what the last one proved
// complete, so that an invoice that KSeF lists late with a time just before
// that end is still found.
constexpr int64_t kOverlapSeconds = int64_t{24} * 60 * 60;

// A part of a range whose metadata lists more invoices than this is split,
// so that each package holds at most as many.
constexpr size_t kMaxPackageInvoices = 10'000;

// What a run has done so far, for its closing lines.
struct SyncTally {
  int64_t added = 0;
  int64_t held = 0;
  int64_t missing = 0;
};

// Whether `path` is a regular file itself (a link is not followed) holding
// `size` bytes of this digest.
bool HoldsBytes(const std::string& path, size_t size, const Sha256Digest& digest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) == size;
  if (same) {
    Result<FileDigest> there = Sha256OfFd(fd, path);
    same = there && there->size == size && there->digest == digest;
  }
  ::close(fd);
  return same;
}

std::string NowUtc() {
  Timestamp now;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  now.unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  now.zulu = true;
  return FormatRfc3339(now);
}

// One invoice taken from a package into the archive.
struct SavedFile {
  ArchivedInvoice row;
};

class ArchiveSync {
 public:
  ArchiveSync(const Options& options, Output& out, QuorvelClient& client, ArchiveIndex& index)
      : options_(options), out_(out), client_(client), index_(index) {}

  Status Start(std::optional<Coverage> coverage) {
    coverage_ = coverage;
    Result<std::unordered_set<std::string>> held = index_.HeldNumbers(options_.subjectType);
    if (!held) {
      return std::move(held.error());
    }
    held_ = std::move(*held);
    return Ok();
  }

  // [from, to] month by month, each split as far as the service truncates it.
  Status Run(const Timestamp& from, const Timestamp& to) {
    start_ = from;
    for (Timestamp windowFrom = from; !After(windowFrom, to);) {
      const Timestamp monthEnd = MonthEnd(windowFrom);
      const Timestamp windowTo = After(monthEnd, to) ? to : monthEnd;
      auto fetch = [this](const Timestamp& a, const Timestamp& b) { return Part(a, b); };
      auto announce = [](const Timestamp&, const Timestamp&) {};
      if (Status done = fetchSplitting(windowFrom, windowTo, fetch, announce, kRangeTooBig);
          !done) {
        return done;
      }
      Timestamp next = windowTo;
      next.unix_seconds += 1;
      next.offset_seconds = LocalOffsetAt(next.unix_seconds);
      windowFrom = next;
    }
    return Ok();
  }

  const SyncTally& tally() const { return tally_; }
  const std::optional<Coverage>& coverage() const { return coverage_; }

 private:
  // One part: its metadata, and when it lists invoices the archive lacks,
  // its package. Gives true when the part must be split.
  Result<bool> Part(const Timestamp& from, const Timestamp& to) {
    Result<MetadataPart> part = fetchMetadataPart(client_, options_, out_, from, to);
    if (!part) {
      return part.error();
    }
    if (part->truncated || part->invoices.size() > kMaxPackageInvoices) {
      return true;
    }
    std::map<std::string, Invoice> listed;
    for (Invoice& invoice : part->invoices) {
      listed.insert_or_assign(invoice.KsefNumber, std::move(invoice));
    }
    size_t fresh = 0;
    for (const auto& [number, invoice] : listed) {
      fresh += held_.count(number) == 0 ? 1 : 0;
    }
    tally_.held += static_cast<int64_t>(listed.size() - fresh);
    std::vector<SavedFile> saved;
    if (fresh > 0) {
      if (Status got = FromPackage(from, to, listed, &saved); !got) {
        return got.error();
      }
    }
    size_t missing = 0;
    for (const auto& [number, invoice] : listed) {
      missing += held_.count(number) == 0 && !Saved(saved, number) ? 1 : 0;
    }
    if (Status recorded = Record(from, to, listed.size(), missing, part->storedUpTo, saved);
        !recorded) {
      return recorded.error();
    }
    std::string line =
        fmt::format("Range {} - {}: listed {}, new {}, saved {}", rangeBoundText(from),
                    rangeBoundText(to), listed.size(), fresh, saved.size());
    if (missing > 0) {
      line += fmt::format(", not in the package {}", missing);
    }
    out_.ProgressLine(line);
    tally_.missing += static_cast<int64_t>(missing);
    return false;
  }

  static bool Saved(const std::vector<SavedFile>& saved, const std::string& number) {
    return std::any_of(saved.begin(), saved.end(),
                       [&](const SavedFile& f) { return f.row.invoice.KsefNumber == number; });
  }

  // Saves the invoices of the part's package that the archive lacks, each
  // file complete, in KSeF number order.
  Status FromPackage(const Timestamp& from, const Timestamp& to,
                     const std::map<std::string, Invoice>& listed, std::vector<SavedFile>* saved) {
    out_.Progress("\n");
    Options range = options_;
    range.rangeFrom = from;
    range.rangeTo = to;
    Result<TempFile> package = fetchPackage(client_, range, out_);
    if (!package) {
      return package.error();
    }
    Status read = SavePackage(package->Fd(), listed, saved);
    package->Remove();
    return read;
  }

  Status SavePackage(int fd, const std::map<std::string, Invoice>& listed,
                     std::vector<SavedFile>* saved) {
    Result<ZipArchive> archive = ZipArchive::Open(fd);
    if (!archive) {
      return Wrap("invalid zip archive", archive.error());
    }
    std::map<std::string, Invoice> packaged;
    std::map<std::string, const ZipRecord*> entries;  // KSeF number -> entry
    for (const ZipRecord& record : archive->Records()) {
      const EntryKind kind = classifyZipEntry(record.name, record.madeBy, record.attributes);
      if (kind.directory || kind.symlink) {
        continue;
      }
      if (record.name == "_metadata.json") {
        Result<std::string> text =
            readZipEntry(ZipEntry{fd, &record}, record.name, kMaxMetadataInMemory);
        if (!text) {
          return text.error();
        }
        Result<std::map<std::string, Invoice>> parsed = parseMetadata(*text);
        if (!parsed) {
          return Wrap("package metadata", parsed.error());
        }
        packaged = std::move(*parsed);
        continue;
      }
      constexpr std::string_view kXml = ".xml";
      const std::string_view name = record.name;
      if (name.size() > kXml.size() && name.substr(name.size() - kXml.size()) == kXml) {
        const std::string number(name.substr(0, name.size() - kXml.size()));
        if (IsUsableKsefNumber(number) && held_.count(number) == 0) {
          entries.emplace(number, &record);
        }
      }
    }
    for (const auto& [number, record] : entries) {
      Invoice invoice;
      if (auto it = listed.find(number); it != listed.end()) {
        invoice = it->second;
      } else if (auto in = packaged.find(number); in != packaged.end()) {
        invoice = in->second;  // not listed: the package's own record
      }
      invoice.KsefNumber = number;
      Result<SavedFile> file = SaveInvoice(fd, *record, invoice, *saved);
      if (!file) {
        return file.error();
      }
      saved->push_back(std::move(*file));
    }
    return Ok();
  }

  // The path of an invoice's file relative to the archive: its name from
  // --file-name in its month's folder, with "-2", "-3"... when another
  // invoice has that name already.
  Result<std::string> TargetPath(const Invoice& invoice, const std::vector<SavedFile>& saved,
                                 const std::string& folder) {
    Result<std::string> name = newFileName(options_.fileName, "xml", invoice);
    const std::string base = name ? *name : invoice.KsefNumber + ".xml";
    for (int n = 1;; ++n) {
      const std::string candidate = folder + "/" + (n == 1 ? base : withNumberSuffix(base, n));
      const bool taken = std::any_of(saved.begin(), saved.end(),
                                     [&](const SavedFile& f) { return f.row.path == candidate; });
      if (taken) {
        continue;
      }
      Result<std::optional<std::string>> owner = index_.OwnerOf(candidate);
      if (!owner) {
        return owner.error();
      }
      if (!*owner || **owner == invoice.KsefNumber) {
        return candidate;
      }
    }
  }

  Result<SavedFile> SaveInvoice(int fd, const ZipRecord& record, const Invoice& invoice,
                                const std::vector<SavedFile>& saved) {
    const std::string folder = options_.subjectType + "/" + MonthFolder(invoice.IssueDate);
    Result<std::string> relative = TargetPath(invoice, saved, folder);
    if (!relative) {
      return relative.error();
    }
    const std::string path = joinPath(options_.archive, *relative);
    Result<std::string> bytes = readZipEntry(ZipEntry{fd, &record}, path, kMaxInvoiceInMemory);
    if (!bytes) {
      return bytes.error();
    }
    Result<Sha256Digest> digest = Sha256Of(*bytes);
    if (!digest) {
      return digest.error();
    }
    if (Status made = makeDirectories(joinPath(options_.archive, folder), 0755); !made) {
      return made.error();
    }
    // A file already there without its row (a run killed before it wrote
    // the row) is kept when it holds these bytes, else replaced.
    if (!HoldsBytes(path, bytes->size(), *digest)) {
      AtomicFile file;
      const std::string dir = joinPath(options_.archive, folder);
      const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dirFd < 0) {
        return PathFailure("open", dir, errno);
      }
      const std::string name = relative->substr(folder.size() + 1);
      Status written = file.OpenAt(dirFd, name, path, 0644);
      if (written) {
        written = file.Write(*bytes);
      }
      if (written) {
        written = file.Commit();
      }
      ::close(dirFd);
      if (!written) {
        return written.error();
      }
    }
    SavedFile saved_file;
    saved_file.row.subjectType = options_.subjectType;
    saved_file.row.invoice = invoice;
    saved_file.row.path = *relative;
    saved_file.row.size = bytes->size();
    saved_file.row.sha256 = Sha256Hex(*digest);
    saved_file.row.savedAt = NowUtc();
    return saved_file;
  }

  // The part's rows, after its files are on the disk, in one transaction;
  // with them, when nothing listed is missing, the part as covered.
  Status Record(const Timestamp& from, const Timestamp& to, size_t listed, size_t missing,
                const std::optional<Timestamp>& storedUpTo, const std::vector<SavedFile>& saved) {
    if (!saved.empty()) {
      if (Status synced = SyncFileSystem(options_.archive); !synced) {
        return synced;
      }
    }
    Result<SqliteTransaction> transaction = SqliteTransaction::Begin(index_.db());
    if (!transaction) {
      return std::move(transaction.error());
    }
    for (const SavedFile& file : saved) {
      if (Status added = index_.Add(file.row); !added) {
        return added;
      }
    }
    const bool complete = missing == 0;
    std::optional<Coverage> covered = coverage_;
    if (complete) {
      // What the service has stored for good bounds what counts as final.
      Timestamp end = to;
      if (storedUpTo && After(end, *storedUpTo)) {
        end = *storedUpTo;
      }
      if (!After(from, end)) {
        if (Status added = index_.AddWindow(options_.subjectType,
                                            CoveredWindow{from, end, static_cast<int64_t>(listed)});
            !added) {
          return added;
        }
      }
      if (contiguous_) {
        if (!covered) {
          covered = Coverage{start_, end};
        } else {
          if (After(covered->from, start_)) {
            covered->from = start_;
          }
          if (After(end, covered->to)) {
            covered->to = end;
          }
        }
        if (Status set = index_.SetCoverage(options_.subjectType, *covered); !set) {
          return set;
        }
      }
      if (After(to, end)) {
        contiguous_ = false;
      }
    } else {
      contiguous_ = false;
    }
    if (Status committed = transaction->Commit(); !committed) {
      return committed;
    }
    coverage_ = covered;
    for (const SavedFile& file : saved) {
      held_.insert(file.row.invoice.KsefNumber);
      out_.Report().AddFile(file.row.invoice.KsefNumber, joinPath(options_.archive, file.row.path));
    }
    tally_.added += static_cast<int64_t>(saved.size());
    return Ok();
  }

  const Options& options_;
  Output& out_;
  QuorvelClient& client_;
  ArchiveIndex& index_;
  std::unordered_set<std::string> held_;
  std::optional<Coverage> coverage_;
  Timestamp start_;
  bool contiguous_ = true;
  SyncTally tally_;
};

// The first sync of a subject type needs where to start, no later than `end`.
Status CheckFirstStart(const Options& options, const Timestamp& end) {
  if (options.rangeFrom.IsZero()) {
    return Fail(
        fmt::format("no earlier sync of {} in this archive: give --range-from for the first one",
                    options.subjectType));
  }
  if (After(options.rangeFrom, end)) {
    return Fail("invalid time range");
  }
  return Ok();
}

// Whether the archive has its index file (or anything by that name).
Result<bool> IndexExists(const std::string& archive) {
  const std::string path = joinPath(archive, kIndexName);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    return false;
  }
  return PathFailure("open", path, errno);
}

}  // namespace

Status syncArchive(const Options& options, Output& out, QuorvelClient& client) {
  if (options.archive.empty()) {
    return Fail("archive directory not specified");
  }
  if (options.subjectType.empty()) {
    return Fail("subject type not specified");
  }
  const Timestamp now = LocalNow();
  const Timestamp end = capFutureToNow(now, now);
  // An archive without an index has had no sync: a first run that cannot
  // start is refused before it makes the folder or the index.
  if (Result<bool> indexed = IndexExists(options.archive); !indexed) {
    return indexed.error();
  } else if (!*indexed) {
    if (Status startable = CheckFirstStart(options, end); !startable) {
      return startable;
    }
  }
  if (Status made = makeDirectories(options.archive, 0755); !made) {
    return made;
  }
  Result<WriterLock> lock =
      lockForWriters(options.archive, out, "Archive in use by another run, waiting");
  if (!lock) {
    return lock.error();
  }
  Result<ArchiveIndex> index = ArchiveIndex::Open(options.archive);
  if (!index) {
    return index.error();
  }
  Result<std::optional<Coverage>> coverage = index->CoverageOf(options.subjectType);
  if (!coverage) {
    return coverage.error();
  }
  if (!*coverage) {
    if (Status startable = CheckFirstStart(options, end); !startable) {
      return startable;
    }
  }
  Timestamp start = options.rangeFrom;
  if (*coverage) {
    Timestamp resume = (*coverage)->to;
    resume.unix_seconds -= kOverlapSeconds;
    resume.offset_seconds = LocalOffsetAt(resume.unix_seconds);
    resume.zulu = false;
    if (start.IsZero() || After(start, resume)) {
      start = resume;
    }
  }
  if (After(start, end)) {
    return Fail("invalid time range");
  }
  out.Report().Set("archive", options.archive);
  out.Report().Set("subject_type", options.subjectType);
  out.Msg("Archive:              {}", options.archive);
  out.Msg("Subject type:         {}", options.subjectType);
  out.Msg("Time range:           {} - {}", rangeBoundText(start), rangeBoundText(end));

  ArchiveSync sync(options, out, client, *index);
  if (Status started = sync.Start(*coverage); !started) {
    return started;
  }
  Status ran = sync.Run(start, end);
  out.Progress("\n");
  if (!ran) {
    out.Report().Set("saved", sync.tally().added);
    return ran;
  }
  Result<int64_t> total = index->Count(options.subjectType);
  if (!total) {
    return total.error();
  }
  const SyncTally& tally = sync.tally();
  out.Report().Set("saved", tally.added);
  out.Report().Set("held", tally.held);
  out.Report().Set("total", *total);
  out.Report().Set("covered_to", sync.coverage()
                                     ? nlohmann::json(FormatRfc3339(sync.coverage()->to))
                                     : nlohmann::json());
  out.Report().Set("not_in_package", tally.missing);
  out.Msg("New invoices:         {}", tally.added);
  out.Msg("Already held:         {}", tally.held);
  out.Msg("In the archive:       {}", *total);
  out.Msg("Covered up to:        {}",
          sync.coverage() ? rangeBoundText(sync.coverage()->to) : std::string("nothing yet"));
  if (tally.missing > 0) {
    return Fail(fmt::format("{} invoices listed but not in the package; run --sync again later",
                            tally.missing));
  }
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
