#include "cli/package/package_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/export/metadata_reader.h"
#include "cli/files/atomic_file.h"
#include "cli/files/download_files.h"
#include "cli/files/file_naming.h"
#include "cli/files/input_file.h"
#include "cli/output/deferred_interrupts.h"
#include "cli/output/errno_text.h"
#include "cli/output/go_quote.h"
#include "cli/output/output.h"
#include "cli/package/invoice_xml.h"
#include "cli/package/ksef_number.h"
#include "cli/package/unzip.h"
#include "cli/package/zip_reader.h"
#include "cli/text/case_fold.h"
#include "cli/threads/look_ahead.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kMetadataName = "_metadata.json";
constexpr long kNoEntry = -1;
// How many renderings are asked for ahead of the invoice being written.
constexpr size_t kRenderAhead = 4;
// How long the wait for a rendering may last before the lines held back so
// far are let out.
constexpr std::chrono::milliseconds kRenderPatience{100};
// How many invoices are read in one go ahead of the writing when they are
// only named (a hand-over between threads per invoice would cost about as
// much as it saves).
constexpr size_t kPreparedBatch = 64;
// The most bytes of invoices one batch holds: a batch ends with the invoice
// that reaches it.
constexpr size_t kPreparedBytes = size_t{4} << 20;

struct Prepared {
  Result<std::string> xml = std::string();
  Result<std::string> number = std::string();
  Result<std::string> wanted = std::string();
};
using PreparedBatch = std::vector<Prepared>;

// The rendering of one invoice, as the renderings' thread is given it.
struct RenderJob {
  std::string ksefNumber;
  std::shared_ptr<const std::string> xml;
};
using RenderAhead = LookAhead<Result<std::string>, RenderJob>;

// An invoice file that is a symbolic link (left by someone else, never by the
// extraction) is not followed: its target would be read, sent or moved.
Status refuseSymlink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return PathFailure("open", path, ELOOP);
  }
  return Ok();
}

// An invoice's file under its KSeF name that an earlier run into the
// directory left behind (one that stopped part-way keeps the invoices it
// had not named or rendered so); none is there after a clean run. Only a
// file or a link is removed, never what it points to.
Status removeLeftover(int dirFd, const std::string& name, const std::string& path) {
  struct stat info {};
  if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
    return Ok();
  }
  if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return PathFailure("remove", path, errno);
  }
  return Ok();
}

Status writeDocument(int dirFd, const std::string& name, const std::string& path,
                     std::string_view bytes) {
  AtomicFile file;
  if (Status opened = file.OpenAt(dirFd, name, path, 0644); !opened) {
    return opened;
  }
  if (Status written = file.Write(bytes); !written) {
    return written;
  }
  return file.Commit();
}

// One run over an open package.
class PackagePass {
 public:
  PackagePass(int fd, const std::vector<ZipRecord>& records, const ExtractionRoot& root,
              const PackageSettings& settings, const Renderer& renderer, Output& out)
      : fd_(fd),
        records_(records),
        root_(root),
        settings_(settings),
        renderer_(renderer),
        out_(out) {}

  Status Run(const std::string& outDir);

 private:
  Status ResolveEntries();
  Status ExtractAll();
  Status NameInvoices(const std::string& outDir, const std::map<std::string, Invoice>& invoices,
                      const std::vector<long>& entries);
  Status RenderInvoices(const std::string& outDir, const std::map<std::string, Invoice>& invoices,
                        const std::vector<long>& entries);
  Status RenderInOrder(const std::string& outDir, const std::map<std::string, Invoice>& invoices,
                       const std::vector<long>& entries, RenderAhead& ahead,
                       const DeferredInterrupts& interrupts);
  // The XML of an invoice, inflated from the package or read from the
  // directory, as it stands.
  Result<std::string> ReadInvoice(long entry, const std::string& source) const {
    if (entry != kNoEntry) {
      const auto index = static_cast<size_t>(entry);
      return readZipEntry(ZipEntry{fd_, &records_[index]}, targets_[index].path,
                          settings_.invoiceLimit);
    }
    Status plain = refuseSymlink(source);
    return plain ? readInputFile(source, settings_.invoiceLimit)
                 : Result<std::string>(plain.error());
  }
  Status KeepTheRest(Failure failure, const std::vector<long>& entries, size_t from,
                     const std::string* firstBytes);
  void Saved(const std::string& ksefNumber, const std::string& path) const {
    if (settings_.saved) {
      settings_.saved(ksefNumber, path);
    }
  }
  // An invoice read, its number taken from it and its wanted name made; or
  // the failure of the first step that failed. Safe on any thread: it only
  // reads the package (or, with a `source`, that file).
  Prepared Prepare(long entry, const Invoice& invoice, const std::string& source = {}) const {
    Prepared one;
    one.xml = ReadInvoice(entry, source);
    if (one.xml) {
      one.number = numberFromXML(*one.xml);
      if (one.number) {
        one.wanted = newFileName(settings_.fileName, settings_.format, invoice);
      }
    }
    return one;
  }
  // One invoice's document, its request prepared first when the renderer
  // does that, with allocation failure as a failure. On the renderings'
  // thread (or, without one, on the caller's).
  Result<std::string> Render(const RenderJob& job) const {
    try {
      if (!renderer_.prepare) {
        return renderer_.render(job.ksefNumber, *job.xml);
      }
      Result<std::string> request = renderer_.prepare(job.ksefNumber, *job.xml);
      if (!request) {
        return request.error();
      }
      return renderer_.render(job.ksefNumber, *request);
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    } catch (const std::exception& e) {
      return Fail(std::string("internal error: ") + e.what());
    }
  }
  // The entry that alone makes the top-level file `name`: no other entry
  // lands on it or beneath it, and it is not a directory. kNoEntry otherwise.
  long SoleFileEntry(const std::string& name) const {
    const auto found = files_.find(name);
    return found == files_.end() ? kNoEntry : found->second;
  }
  // The data of entry `index` under its own name.
  Status WriteEntry(long index, std::string_view bytes) {
    const EntryTarget& target = targets_[static_cast<size_t>(index)];
    return WriteEntryAs(index, target.relative, target.path, bytes);
  }
  // The data of entry `index` as the file `name` beneath the root (`path`).
  Status WriteEntryAs(long index, const std::string& name, const std::string& path,
                      std::string_view bytes) {
    const ZipRecord& record = records_[static_cast<size_t>(index)];
    return writeExtractedFile(root_, name, path, bytes,
                              classifyZipEntry(record.name, record.madeBy, record.attributes).mode);
  }
  bool TooLargeToRead(long index) const {
    return records_[static_cast<size_t>(index)].size > settings_.invoiceLimit;
  }
  Status ExtractEntry(long index) {
    Result<std::string> top =
        extractZipFile(ZipEntry{fd_, &records_[static_cast<size_t>(index)]}, root_);
    return top ? Ok() : Status(top.error());
  }

  // The invoices in order, each prepared (Prepare): those that wait in the
  // package are inflated and read `batch` at a time, ahead, on a thread of
  // their own (or, without `ownThread`, one at a time when the caller asks),
  // while the caller writes; one that is not in the package is read from the
  // directory when it is taken, on the caller's thread.
  class PreparedInOrder {
   public:
    PreparedInOrder(const PackagePass& pass, const std::string& outDir,
                    const std::map<std::string, Invoice>& invoices,
                    const std::vector<long>& entries, size_t batch, bool ownThread)
        : pass_(pass),
          outDir_(outDir),
          entries_(entries),
          batchSize_(ownThread ? batch : 1),
          made_(invoices.begin()),
          end_(invoices.end()),
          taken_(invoices.begin()),
          ahead_([this] { return MakeBatch(); },
                 [this](const PreparedBatch&) { return made_ == end_; }, 1, ownThread) {}

    // The next invoice's; not to be called beyond the last.
    Prepared Next() {
      const long entry = entries_[takenIndex_++];
      const auto& [ksefNumber, invoice] = *taken_++;
      if (inBatch_ == batch_.size()) {
        batch_ = ahead_.Next();
        inBatch_ = 0;
      }
      Prepared one = std::move(batch_[inBatch_++]);
      if (entry == kNoEntry) {
        one = pass_.Prepare(entry, invoice, joinPath(outDir_, ksefNumber + ".xml"));
      }
      return one;
    }

   private:
    // Runs on the thread only. A batch ends early once it holds
    // kPreparedBytes of invoices, so that large invoices are not held by
    // the dozen.
    PreparedBatch MakeBatch() {
      PreparedBatch made;
      made.reserve(batchSize_);
      size_t bytes = 0;
      for (; made_ != end_ && made.size() < batchSize_ && bytes < kPreparedBytes;
           ++made_, ++madeIndex_) {
        const long entry = entries_[madeIndex_];
        made.push_back(entry != kNoEntry ? pass_.Prepare(entry, made_->second) : Prepared{});
        if (made.back().xml) {
          bytes += made.back().xml->size();
        }
      }
      return made;
    }

    const PackagePass& pass_;
    const std::string& outDir_;
    const std::vector<long>& entries_;
    const size_t batchSize_;
    std::map<std::string, Invoice>::const_iterator made_;  // the thread's
    std::map<std::string, Invoice>::const_iterator end_;
    size_t madeIndex_ = 0;
    std::map<std::string, Invoice>::const_iterator taken_;  // the caller's
    size_t takenIndex_ = 0;
    PreparedBatch batch_;
    size_t inBatch_ = 0;
    LookAhead<PreparedBatch> ahead_;  // last: started once the rest is in place
  };

  int fd_;
  const std::vector<ZipRecord>& records_;
  const ExtractionRoot& root_;
  const PackageSettings& settings_;
  const Renderer& renderer_;
  Output& out_;
  std::vector<EntryTarget> targets_;
  std::set<std::string> packageNames_;           // the top-level names the package takes
  std::unordered_map<std::string, long> files_;  // top-level file -> its sole entry
};

Status PackagePass::ExtractAll() {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (Status extracted = ExtractEntry(static_cast<long>(i)); !extracted) {
      return extracted;
    }
  }
  return Ok();
}

Status PackagePass::ResolveEntries() {
  targets_.reserve(records_.size());
  files_.reserve(records_.size());
  for (const ZipRecord& record : records_) {
    Result<EntryTarget> target = resolveZipEntry(record.name, root_);
    if (!target) {
      return target.error();
    }
    if (!target->relative.empty()) {
      packageNames_.insert(target->top);
      const bool file = target->relative == target->top &&
                        !classifyZipEntry(record.name, record.madeBy, record.attributes).directory;
      const auto [slot, added] =
          files_.emplace(target->top, file ? static_cast<long>(targets_.size()) : kNoEntry);
      if (!added) {
        slot->second = kNoEntry;
      }
    }
    targets_.push_back(std::move(*target));
  }
  return Ok();
}

Status PackagePass::Run(const std::string& outDir) {
  if (Status resolved = ResolveEntries(); !resolved) {
    return ExtractAll();  // stops at the same entry, after the ones before it
  }

  // The metadata first, straight from the package when it is there: saved,
  // then parsed, so that its text is let go before the invoices are read.
  const long metadataEntry = SoleFileEntry(std::string(kMetadataName));
  Result<std::map<std::string, Invoice>> invoices = std::map<std::string, Invoice>{};
  if (metadataEntry != kNoEntry) {
    const auto index = static_cast<size_t>(metadataEntry);
    Result<std::string> text = readZipEntry(ZipEntry{fd_, &records_[index]}, targets_[index].path,
                                            settings_.metadataLimit);
    if (!text) {
      Status extracted = ExtractAll();
      return extracted ? Status(text.error()) : extracted;
    }
    if (Status saved = WriteEntry(metadataEntry, *text); !saved) {
      return saved;
    }
    invoices = parseSavedMetadata(std::move(*text));
    if (invoices) {
      if (Status checked = checkKsefNumbers(*invoices); !checked) {
        invoices = checked.error();
      }
    }
  }

  // The invoices that wait in the package for their final names or their
  // renderings, in KSeF number order; the rest of the package is extracted
  // as it comes.
  std::vector<long> entries;
  std::vector<bool> waiting(records_.size(), false);
  if (metadataEntry != kNoEntry && invoices) {
    entries.reserve(invoices->size());
    for (const auto& entry : *invoices) {
      const long index = SoleFileEntry(entry.first + ".xml");
      entries.push_back(index);
      if (index != kNoEntry) {
        waiting[static_cast<size_t>(index)] = true;
      }
    }
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto index = static_cast<long>(i);
    if (waiting[i] || index == metadataEntry) {
      continue;
    }
    if (Status done = ExtractEntry(index); !done) {
      return done;
    }
  }

  if (metadataEntry == kNoEntry) {
    invoices = loadMetadata(joinPath(outDir, kMetadataName));
    if (invoices) {
      if (Status checked = checkKsefNumbers(*invoices); !checked) {
        return checked;
      }
    }
  }
  if (!invoices) {
    return invoices.error();
  }
  entries.resize(invoices->size(), kNoEntry);
  return settings_.format == "xml" ? NameInvoices(outDir, *invoices, entries)
                                   : RenderInvoices(outDir, *invoices, entries);
}

// After a failure at invoice `from`, it (when its bytes are given) and every
// later invoice that waits in the package are saved under their KSeF names,
// as if no name had been given yet; a failure on the way is the one told.
Status PackagePass::KeepTheRest(Failure failure, const std::vector<long>& entries, size_t from,
                                const std::string* firstBytes) {
  Status kept = Ok();
  if (firstBytes != nullptr) {
    kept = WriteEntry(entries[from], *firstBytes);
  } else if (entries[from] != kNoEntry && TooLargeToRead(entries[from])) {
    kept = ExtractEntry(entries[from]);  // sound, only too large to read whole
  }
  for (size_t i = from + 1; kept && i < entries.size(); ++i) {
    if (entries[i] != kNoEntry) {
      kept = ExtractEntry(entries[i]);
    }
  }
  return kept ? Status(std::move(failure)) : kept;
}

Status PackagePass::NameInvoices(const std::string& outDir,
                                 const std::map<std::string, Invoice>& invoices,
                                 const std::vector<long>& entries) {
  // Names in the directory that belong to this run: the package's entries
  // (invoices still waiting for their turn among them) and the names given
  // so far. None of them may be overwritten by another invoice.
  std::set<std::string> held = packageNames_;
  for (const auto& entry : invoices) {
    held.insert(entry.first + ".xml");
  }
  const auto isHeld = [&held](const std::string& name) { return held.count(name) > 0; };
  UniqueNames names;

  // The invoices are read ahead while this thread writes; the lines and the
  // files still come in order, as if one invoice were done after the other.
  PreparedInOrder prepared(*this, outDir, invoices, entries, kPreparedBatch, settings_.ownThread);

  // std::map walks the KSeF numbers in order, so collisions end the same way
  // on every run.
  size_t at = 0;
  for (auto it = invoices.begin(); it != invoices.end(); ++it, ++at) {
    const std::string& ksefNumber = it->first;
    const long entry = entries[at];
    const bool inPackage = entry != kNoEntry;
    const std::string sourceName = ksefNumber + ".xml";
    const std::string source = joinPath(outDir, sourceName);
    Prepared one = prepared.Next();

    if (!one.xml) {
      // A damaged entry is not saved; the invoices after it still are.
      return KeepTheRest(one.xml.error(), entries, at, nullptr);
    }
    const std::string& xml = *one.xml;
    // From here on a failure leaves this invoice and the rest under their
    // KSeF names.
    const auto failed = [&](Failure failure) {
      return KeepTheRest(std::move(failure), entries, at, inPackage ? &xml : nullptr);
    };

    if (!one.number) {
      return failed(one.number.error());
    }
    out_.Msg("Invoice number: {}", EscapeControl(*one.number));

    const Result<std::string>& wanted = one.wanted;
    if (!wanted) {
      return failed(wanted.error());
    }
    // The source's own name is no longer held once it has moved on.
    held.erase(sourceName);
    if (*wanted == sourceName) {
      if (inPackage) {
        if (Status written = WriteEntry(entry, xml); !written) {
          return failed(written.error());
        }
      }
      names.Give(*wanted);
      Saved(ksefNumber, source);
      continue;
    }
    const std::string name = names.GiveFree(*wanted, isHeld);
    const std::string target = joinPath(outDir, name);
    if (name != *wanted) {
      out_.Msg("Name taken, saved as: {}", EscapeControl(target));
    }
    Status moved = inPackage ? WriteEntryAs(entry, name, target, xml) : renameFile(source, target);
    if (!moved) {
      return failed(moved.error());
    }
    if (inPackage && name != sourceName) {
      if (Status removed = removeLeftover(root_.fd, sourceName, source); !removed) {
        return KeepTheRest(removed.error(), entries, at, nullptr);
      }
    }
    Saved(ksefNumber, target);
  }
  return Ok();
}

Status PackagePass::RenderInvoices(const std::string& outDir,
                                   const std::map<std::string, Invoice>& invoices,
                                   const std::vector<long>& entries) {
  DeferredInterrupts interrupts;
  if (Status started = interrupts.Start(); !started) {
    return started;
  }
  // The first rendering that fails is the last one made.
  RenderAhead ahead([this](const RenderJob& job) { return Render(job); },
                    [](const Result<std::string>& document) { return !document; },
                    settings_.ownThread);
  Status rendered = RenderInOrder(outDir, invoices, entries, ahead, interrupts);
  // The renderings asked for beyond a failure are let go. An interrupt ends
  // the process without waiting for the one under way.
  if (interrupts.Pending() == 0 && ahead.Stop(interrupts.WakeFd())) {
    return rendered;
  }
  interrupts.EndProcess();
}

// The invoices are read and checked on this thread, a few ahead of the one
// being written, and each one's rendering handed to the renderings' thread
// (`ahead`), which owns the renderer; the lines are printed and the files
// written in order, as if one invoice were done after the other. An invoice
// that fails before its rendering is asked for, or whose rendering fails,
// ends the asking: none after it is asked for.
Status PackagePass::RenderInOrder(const std::string& outDir,
                                  const std::map<std::string, Invoice>& invoices,
                                  const std::vector<long>& entries, RenderAhead& ahead,
                                  const DeferredInterrupts& interrupts) {
  struct Ahead {
    std::shared_ptr<const std::string> xml;    // none when it could not be read
    Result<std::string> read = std::string();  // the failure when it could not
    Result<std::string> number = std::string();
    Result<std::string> wanted = std::string();
  };
  std::deque<Ahead> ready;
  auto next = invoices.begin();
  size_t readAhead = 0;
  bool readingOn = true;
  const auto readNext = [&] {
    const auto& [ksefNumber, invoice] = *next;
    const long entry = entries[readAhead];
    Prepared made =
        Prepare(entry, invoice, entry == kNoEntry ? joinPath(outDir, ksefNumber + ".xml") : "");
    Ahead& one = ready.emplace_back();
    if (made.xml) {
      one.xml = std::make_shared<const std::string>(std::move(*made.xml));
    } else {
      one.read = std::move(made.xml);
    }
    one.number = std::move(made.number);
    one.wanted = std::move(made.wanted);
    readingOn = one.read && one.number && one.wanted;
    if (readingOn) {
      ahead.Submit(RenderJob{ksefNumber, one.xml});
    }
    ++next;
    ++readAhead;
  };

  std::set<std::string> held = packageNames_;
  for (const auto& entry : invoices) {
    held.insert(entry.first + ".xml");
  }
  const auto isHeld = [&held](const std::string& name) { return held.count(name) > 0; };
  UniqueNames names;
  const std::string format = toUpperAscii(settings_.format);

  size_t at = 0;
  for (auto it = invoices.begin(); it != invoices.end(); ++it, ++at) {
    while (readingOn && next != invoices.end() && readAhead <= at + kRenderAhead) {
      readNext();
    }
    const Ahead one = std::move(ready.front());
    ready.pop_front();
    const std::string& ksefNumber = it->first;
    const long entry = entries[at];
    const bool inPackage = entry != kNoEntry;
    const std::string* kept = inPackage ? one.xml.get() : nullptr;
    if (interrupts.Pending() != 0) {
      return KeepTheRest(Fail("interrupted"), entries, at, kept);
    }
    if (!one.read) {
      return KeepTheRest(one.read.error(), entries, at, nullptr);
    }
    const auto failed = [&](Failure failure) {
      return KeepTheRest(std::move(failure), entries, at, kept);
    };
    if (!one.number) {
      return failed(one.number.error());
    }
    out_.Msg("Invoice number: {}", EscapeControl(*one.number));
    if (!one.wanted) {
      return failed(one.wanted.error());
    }
    const std::string sourceName = ksefNumber + ".xml";
    held.erase(sourceName);
    const std::string name = names.GiveFree(*one.wanted, isHeld);
    const std::string target = joinPath(outDir, name);

    out_.Msg("Generating {}", format);
    // The lines so far go out when the rendering keeps this thread waiting.
    std::optional<Result<std::string>> document =
        ahead.Next(interrupts.WakeFd(), kRenderPatience, [this] { out_.Flush(); });
    if (!document) {
      return KeepTheRest(Fail("interrupted"), entries, at, kept);
    }
    if (!*document) {
      return failed(document->error());
    }
    if (name != *one.wanted) {
      out_.Msg("Name taken, saved as: {}", EscapeControl(target));
    }
    if (Status written = writeDocument(root_.fd, name, target, **document); !written) {
      return failed(written.error());
    }
    // The XML the document replaces, or one an earlier run left under the
    // invoice's KSeF name, is gone once the document is there.
    const std::string source = joinPath(outDir, sourceName);
    Status removed = Ok();
    if (!inPackage) {
      removed = removeFile(source);
    } else if (name != sourceName) {
      removed = removeLeftover(root_.fd, sourceName, source);
    }
    if (!removed) {
      return KeepTheRest(removed.error(), entries, at, nullptr);
    }
    Saved(ksefNumber, target);
  }
  return Ok();
}

}  // namespace

Status savePackage(int fd, const std::string& outDir, const PackageSettings& settings,
                   const Renderer& renderer, Output& out) {
  if (settings.fileName == "ksefnum" && settings.format == "xml") {
    // The invoices as they come need no metadata.
    Result<std::set<std::string>> names = unzipFile(fd, outDir);
    if (!names) {
      return names.error();
    }
    for (const std::string& name : *names) {
      const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
      if (settings.saved && name.ends_with(".xml") && IsKsefNumber(stem)) {
        settings.saved(std::string(stem), joinPath(outDir, name));
      }
    }
    return Ok();
  }
  Result<OpenPackage> package = openPackage(fd, outDir);
  if (!package) {
    return package.error();
  }
  return PackagePass(fd, package->archive.Records(), package->root.root(), settings, renderer, out)
      .Run(outDir);
}

}  // namespace quorvel::cli
