#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/archive/archive_commands.h"
#include "cli/archive/archive_files.h"
#include "cli/archive/archive_index.h"
#include "cli/archive/index_writer.h"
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
#include "cli/threads/look_ahead.h"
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

// How many month folders a run keeps open at once.
constexpr size_t kOpenFolders = 16;

// Whether `name` in the directory open as `dirFd` (`path`) is a regular file
// itself (a link is not followed) holding `size` bytes of this digest.
bool HoldsBytes(int dirFd, const std::string& name, const std::string& path, size_t size,
                const Sha256Digest& digest) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

// The names in the directory open as `fd` (`path`).
Status ListNames(int fd, const std::string& path, std::unordered_set<std::string>* names) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return PathFailure("open", path, errno);
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    ::close(copy);
    return PathFailure("open", path, error);
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    names->emplace(entry->d_name);
  }
  ::closedir(dir);
  return error == 0 ? Ok() : PathFailure("read", path, error);
}

// A month folder of the archive as a run fills it: made, listed and opened
// once, so that each invoice saved in it costs little more than its file.
struct ArchiveFolder {
  ArchiveFolder() = default;
  ArchiveFolder(const ArchiveFolder&) = delete;
  ArchiveFolder& operator=(const ArchiveFolder&) = delete;
  ~ArchiveFolder() { Close(); }
  void Close() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  std::string path;                         // in the archive
  int fd = -1;                              // while open
  std::unordered_set<std::string> present;  // its names before the run wrote in it
  std::unordered_set<std::string> taken;    // names indexed or given by the run
};

std::string NowUtc() {
  Timestamp now;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  now.unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  now.zulu = true;
  return FormatRfc3339(now);
}

// Where one invoice of a package goes.
struct PlannedFile {
  const ZipRecord* record = nullptr;
  ArchiveFolder* folder = nullptr;
  std::string name;      // in the folder
  std::string relative;  // in the archive
  std::string path;
};

// One invoice read from the package, checked, and its digest.
struct ReadFile {
  Result<std::string> bytes = std::string();
  Result<Sha256Digest> digest = Sha256Digest{};
};

// How many invoices are read in one go ahead of the writing, and the most
// bytes such a batch holds (it ends with the invoice that reaches them).
constexpr size_t kReadBatch = 64;
constexpr size_t kReadBatchBytes = size_t{4} << 20;

// The invoices of a plan read in order, a batch at a time, on a thread of
// their own while the caller writes the ones before (without a processor to
// spare, in the caller's thread).
class ReadAhead {
 public:
  ReadAhead(int fd, const std::vector<PlannedFile>& plan)
      : fd_(fd),
        plan_(plan),
        ahead_([this] { return MakeBatch(); },
               [this](const std::vector<ReadFile>&) { return made_ == plan_.size(); }, 1,
               UsableProcessors() > 1) {}

  // The next invoice's; not to be called beyond the last.
  ReadFile Next() {
    if (inBatch_ == batch_.size()) {
      batch_ = ahead_.Next();
      inBatch_ = 0;
    }
    return std::move(batch_[inBatch_++]);
  }

 private:
  // On the thread only.
  std::vector<ReadFile> MakeBatch() {
    std::vector<ReadFile> made;
    size_t bytes = 0;
    for (; made_ < plan_.size() && made.size() < kReadBatch && bytes < kReadBatchBytes; ++made_) {
      const PlannedFile& planned = plan_[made_];
      ReadFile read;
      read.bytes = readZipEntry(ZipEntry{fd_, planned.record}, planned.path, kMaxInvoiceInMemory);
      if (read.bytes) {
        read.digest = Sha256Of(*read.bytes);
        bytes += read.bytes->size();
      }
      made.push_back(std::move(read));
    }
    return made;
  }

  const int fd_;
  const std::vector<PlannedFile>& plan_;
  size_t made_ = 0;  // the thread's
  std::vector<ReadFile> batch_;
  size_t inBatch_ = 0;
  LookAhead<std::vector<ReadFile>> ahead_;  // last: started once the rest is in place
};

// How many rows go to the index writer at a time.
constexpr size_t kRowBatch = 256;

class ArchiveSync {
 public:
  ArchiveSync(const Options& options, Output& out, QuorvelClient& client, ArchiveIndex& index)
      : options_(options), out_(out), client_(client), index_(index) {}

  // [from, to] month by month, each split as far as the service truncates
  // it; the index's writes are all done when it returns, those of the parts
  // before a failure committed.
  Status Run(const Timestamp& from, const Timestamp& to, const std::optional<Coverage>& coverage) {
    IndexWriter writer(index_, options_.archive, options_.subjectType, coverage, from);
    writer_ = &writer;
    Status ran = Walk(from, to);
    if (heldRead_.valid()) {
      heldRead_.wait();
    }
    Status written = Settle(0);
    if (written && ran) {
      written = writer.Finish().get();
    }
    if (written) {
      written = writer.Drain();
    }
    coverage_ = writer.coverage();
    writer_ = nullptr;
    return ran ? written : ran;
  }

  const SyncTally& tally() const { return tally_; }
  const std::optional<Coverage>& coverage() const { return coverage_; }

 private:
  // One part written to the index, not yet known to be committed.
  struct PendingPart {
    std::future<Status> committed;
    std::vector<std::pair<std::string, std::string>> files;  // KSeF number, path
  };

  Status Walk(const Timestamp& from, const Timestamp& to) {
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

  // Waits until at most `keep` parts are not known to be committed; the
  // files of those committed are reported.
  Status Settle(size_t keep) {
    while (pending_.size() > keep) {
      PendingPart part = std::move(pending_.front());
      pending_.pop_front();
      if (Status committed = part.committed.get(); !committed) {
        pending_.clear();
        return committed;
      }
      for (const auto& [number, path] : part.files) {
        out_.Report().AddFile(number, path);
      }
      tally_.added += static_cast<int64_t>(part.files.size());
    }
    return Ok();
  }

  // One part: its metadata, and when it lists invoices the archive lacks,
  // The numbers the index holds, read once, on the index's thread, when the
  // first part that lists invoices needs them: a rerun whose parts list
  // nothing never reads them.
  Status ReadHeldNumbers(const MetadataPart& part) {
    if (!heldRead_.valid() && !heldKnown_ && part.listed > 0) {
      heldRead_ = writer_->Read([this](ArchiveIndex& index) -> Status {
        Result<std::unordered_set<std::string>> held = index.HeldNumbers(options_.subjectType);
        if (!held) {
          return std::move(held.error());
        }
        held_ = std::move(*held);
        return Ok();
      });
    }
    if (!heldRead_.valid()) {
      return Ok();
    }
    heldKnown_ = true;
    return heldRead_.get();
  }

  // its package. Gives true when the part must be split.
  Result<bool> Part(const Timestamp& from, const Timestamp& to) {
    // A part that lists more than a package holds is split: its entries
    // beyond that are not kept.
    Result<MetadataPart> part =
        fetchMetadataPart(client_, options_, out_, from, to, kMaxPackageInvoices);
    if (!part) {
      return part.error();
    }
    if (part->truncated || part->listed > kMaxPackageInvoices) {
      return true;
    }
    if (Status read = ReadHeldNumbers(*part); !read) {
      return read.error();
    }
    std::map<std::string, Invoice> listed;
    for (Invoice& invoice : part->invoices) {
      listed.insert_or_assign(invoice.KsefNumber, std::move(invoice));
    }
    part->invoices = {};  // what the moves left
    size_t fresh = 0;
    for (const auto& [number, invoice] : listed) {
      fresh += held_.count(number) == 0 ? 1 : 0;
    }
    tally_.held += static_cast<int64_t>(listed.size() - fresh);
    PendingPart pending;
    if (fresh > 0) {
      if (Status got = FromPackage(from, to, listed, &pending.files); !got) {
        return got.error();
      }
    }
    size_t missing = 0;
    for (const auto& [number, invoice] : listed) {
      missing += held_.count(number) == 0 ? 1 : 0;
    }
    const size_t saved = pending.files.size();
    std::future<Status> ended =
        writer_->End(PartEnd{from, to, listed.size(), missing, part->storedUpTo, saved > 0});
    if (saved > 0) {
      // One part's commit overlaps the next part that saves files; no more.
      pending.committed = std::move(ended);
      pending_.push_back(std::move(pending));
      if (Status settled = Settle(1); !settled) {
        return settled.error();
      }
    }
    std::string line =
        fmt::format("Range {} - {}: listed {}, new {}, saved {}", rangeBoundText(from),
                    rangeBoundText(to), listed.size(), fresh, saved);
    if (missing > 0) {
      line += fmt::format(", not in the package {}", missing);
    }
    out_.ProgressLine(line);
    tally_.missing += static_cast<int64_t>(missing);
    return false;
  }

  // Saves the invoices of the part's package that the archive lacks, each
  // file complete, in KSeF number order, handing their rows to the writer.
  Status FromPackage(const Timestamp& from, const Timestamp& to,
                     std::map<std::string, Invoice>& listed,
                     std::vector<std::pair<std::string, std::string>>* files) {
    if (!namesLoaded_) {
      if (Status loaded = LoadNames(); !loaded) {
        return loaded;
      }
    }
    out_.Progress("\n");
    Options range = options_;
    range.rangeFrom = from;
    range.rangeTo = to;
    Result<TempFile> package = fetchPackage(client_, range, out_);
    if (!package) {
      return package.error();
    }
    Status read = SavePackage(package->Fd(), listed, files);
    package->Remove();
    return read;
  }

  // The names of the indexed files by folder, read once, before the first
  // file of the run is written.
  Status LoadNames() {
    if (Status drained = writer_->Drain(); !drained) {
      return drained;
    }
    Result<std::vector<std::string>> paths = index_.Paths(options_.subjectType);
    if (!paths) {
      return paths.error();
    }
    for (const std::string& path : *paths) {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) {
        indexedNames_[path.substr(0, slash)].insert(path.substr(slash + 1));
      }
    }
    namesLoaded_ = true;
    return Ok();
  }

  Status SavePackage(int fd, std::map<std::string, Invoice>& listed,
                     std::vector<std::pair<std::string, std::string>>* files) {
    Result<ZipArchive> archive = ZipArchive::Open(fd);
    if (!archive) {
      return Wrap("invalid zip archive", archive.error());
    }
    const ZipRecord* metadata = nullptr;
    std::map<std::string, const ZipRecord*> entries;  // KSeF number -> entry
    for (const ZipRecord& record : archive->Records()) {
      const EntryKind kind = classifyZipEntry(record.name, record.madeBy, record.attributes);
      if (kind.directory || kind.symlink) {
        continue;
      }
      if (record.name == "_metadata.json") {
        metadata = &record;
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
    // The package's own records describe the invoices it holds beyond the
    // list; they are read only when there are such invoices.
    std::map<std::string, Invoice> packaged;
    const bool unlisted = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
      return listed.count(entry.first) == 0;
    });
    if (unlisted && metadata != nullptr) {
      Result<std::string> text =
          readZipEntry(ZipEntry{fd, metadata}, metadata->name, kMaxMetadataInMemory);
      if (!text) {
        return text.error();
      }
      Result<std::map<std::string, Invoice>> parsed = parseMetadata(*text);
      if (!parsed) {
        return Wrap("package metadata", parsed.error());
      }
      packaged = std::move(*parsed);
    }
    // Each invoice's place first, in KSeF number order, so that they can
    // be read ahead (inflated, checked and digested) while they are written.
    // Each invoice's record stays where it is until its row takes it.
    std::vector<PlannedFile> plan;
    std::vector<Invoice*> invoices;
    std::deque<Invoice> bare;  // for those neither list has
    plan.reserve(entries.size());
    invoices.reserve(entries.size());
    for (const auto& [number, record] : entries) {
      Invoice* invoice = nullptr;
      if (auto it = listed.find(number); it != listed.end()) {
        invoice = &it->second;
      } else if (auto in = packaged.find(number); in != packaged.end()) {
        invoice = &in->second;  // not listed: the package's own record
      } else {
        invoice = &bare.emplace_back();
      }
      invoice->KsefNumber = number;
      Result<PlannedFile> planned = Plan(*record, *invoice);
      if (!planned) {
        return planned.error();
      }
      plan.push_back(std::move(*planned));
      invoices.push_back(invoice);
    }
    ReadAhead ahead(fd, plan);
    std::vector<ArchivedInvoice> rows;
    for (size_t i = 0; i < plan.size(); ++i) {
      ReadFile read = ahead.Next();
      // The list needs only its numbers from here on.
      Result<ArchivedInvoice> row = SaveInvoice(plan[i], std::move(read), std::move(*invoices[i]));
      if (!row) {
        return row.error();
      }
      held_.insert(row->invoice.KsefNumber);
      files->emplace_back(row->invoice.KsefNumber, plan[i].path);
      rows.push_back(std::move(*row));
      if (rows.size() == kRowBatch) {
        writer_->Add(std::move(rows));
        rows = {};
      }
    }
    if (!rows.empty()) {
      writer_->Add(std::move(rows));
    }
    return Ok();
  }

  // The folder `folder` of the archive (relative to it), made, listed and
  // opened on first use.
  Result<ArchiveFolder*> FolderOf(const std::string& folder) {
    auto [it, added] = folders_.try_emplace(folder);
    ArchiveFolder& state = it->second;
    const std::string dir = joinPath(options_.archive, folder);
    if (added) {
      state.path = folder;
      if (auto indexed = indexedNames_.find(folder); indexed != indexedNames_.end()) {
        state.taken = std::move(indexed->second);
        indexedNames_.erase(indexed);
      }
      Status ready = makeDirectories(dir, 0755);
      if (ready) {
        ready = OpenFolder(state, dir);
      }
      if (ready) {
        ready = ListNames(state.fd, dir, &state.present);
      }
      if (!ready) {
        folders_.erase(it);
        return ready.error();
      }
    } else if (state.fd < 0) {
      if (Status opened = OpenFolder(state, dir); !opened) {
        return opened.error();
      }
    }
    return &state;
  }

  // Opens a folder, first closing the others when too many are open (a
  // package may spread its invoices over any number of months).
  Status OpenFolder(ArchiveFolder& state, const std::string& dir) {
    if (openFolders_ >= kOpenFolders) {
      for (auto& [name, other] : folders_) {
        other.Close();
      }
      openFolders_ = 0;
    }
    state.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.fd < 0) {
      return PathFailure("open", dir, errno);
    }
    ++openFolders_;
    return Ok();
  }

  // An invoice's file name from --file-name, with "-2", "-3"... when
  // another invoice has that name already.
  std::string TargetName(const Invoice& invoice, const ArchiveFolder& folder) const {
    Result<std::string> name = newFileName(options_.fileName, "xml", invoice);
    const std::string base = name ? *name : invoice.KsefNumber + ".xml";
    for (int n = 1;; ++n) {
      std::string candidate = n == 1 ? base : withNumberSuffix(base, n);
      if (folder.taken.count(candidate) == 0) {
        return candidate;
      }
    }
  }

  // Where an invoice of the package goes: its folder, made, and a name no
  // other invoice has.
  Result<PlannedFile> Plan(const ZipRecord& record, const Invoice& invoice) {
    PlannedFile planned;
    planned.record = &record;
    const std::string folderName = options_.subjectType + "/" + MonthFolder(invoice.IssueDate);
    Result<ArchiveFolder*> folder = FolderOf(folderName);
    if (!folder) {
      return folder.error();
    }
    planned.folder = *folder;
    planned.name = TargetName(invoice, **folder);
    (*folder)->taken.insert(planned.name);
    planned.relative = folderName + "/" + planned.name;
    planned.path = joinPath(options_.archive, planned.relative);
    return planned;
  }

  // Writes one invoice's file complete and gives its row.
  Result<ArchivedInvoice> SaveInvoice(const PlannedFile& planned, ReadFile read, Invoice invoice) {
    if (!read.bytes) {
      return read.bytes.error();
    }
    if (!read.digest) {
      return read.digest.error();
    }
    // A file already there without its row (a run killed before it wrote
    // the row) is kept when it holds these bytes, else replaced.
    ArchiveFolder& folder = *planned.folder;
    if (folder.fd < 0) {
      if (Status opened = OpenFolder(folder, joinPath(options_.archive, folder.path)); !opened) {
        return opened.error();
      }
    }
    const std::string& bytes = *read.bytes;
    if (folder.present.count(planned.name) == 0 ||
        !HoldsBytes(folder.fd, planned.name, planned.path, bytes.size(), *read.digest)) {
      AtomicFile file;
      Status written = file.OpenAt(folder.fd, planned.name, planned.path, 0644);
      if (written) {
        written = file.Write(bytes);
      }
      if (written) {
        written = file.Commit();
      }
      if (!written) {
        return written.error();
      }
    }
    ArchivedInvoice row;
    row.subjectType = options_.subjectType;
    row.invoice = std::move(invoice);
    row.path = planned.relative;
    row.size = bytes.size();
    row.sha256 = Sha256Hex(*read.digest);
    row.savedAt = NowUtc();
    return row;
  }

  const Options& options_;
  Output& out_;
  QuorvelClient& client_;
  ArchiveIndex& index_;
  IndexWriter* writer_ = nullptr;  // while Run() runs
  std::deque<PendingPart> pending_;
  std::future<Status> heldRead_;          // until held_ is read
  bool heldKnown_ = false;                // held_ holds what the index held
  std::unordered_set<std::string> held_;  // indexed, or saved by this run
  bool namesLoaded_ = false;
  std::unordered_map<std::string, std::unordered_set<std::string>> indexedNames_;  // by folder
  std::map<std::string, ArchiveFolder> folders_;  // by their path in the archive
  size_t openFolders_ = 0;
  std::optional<Coverage> coverage_;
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
  Status ran = sync.Run(start, end, *coverage);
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
