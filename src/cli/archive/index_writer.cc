#include "cli/archive/index_writer.h"

#include <exception>
#include <functional>
#include <future>
#include <utility>

#include "cli/archive/archive_files.h"

namespace quorvel::cli {

IndexWriter::IndexWriter(ArchiveIndex& index, std::string archive, std::string subjectType,
                         const std::optional<Coverage>& coverage, const Timestamp& start)
    : index_(index),
      archive_(std::move(archive)),
      subjectType_(std::move(subjectType)),
      coverage_(coverage),
      covered_(coverage),
      start_(start) {}

IndexWriter::~IndexWriter() = default;

void IndexWriter::Add(std::vector<ArchivedInvoice> rows) {
  // The part's end tells of a failure here: nothing waits for this one.
  thread_.Run([this, rows = std::move(rows)] { return Guarded([&] { return Insert(rows); }); });
}

std::future<Status> IndexWriter::End(PartEnd end) {
  return thread_.Run([this, end] { return Guarded([&] { return Record(end); }); });
}

std::future<Status> IndexWriter::Finish() {
  return thread_.Run([this] { return Guarded([this] { return Commit(); }); });
}

std::future<Status> IndexWriter::Read(std::function<Status(ArchiveIndex&)> read) {
  return thread_.Run(
      [this, read = std::move(read)] { return Guarded([&] { return read(index_); }); });
}

Status IndexWriter::Drain() {
  return thread_.Run([this] { return Guarded([] { return Ok(); }); }).get();
}

// Runs one write unless one failed before; a failure (an exception too: no
// memory) stops every later one.
Status IndexWriter::Guarded(const std::function<Status()>& write) {
  if (failure_) {
    return *failure_;
  }
  try {
    Status done = write();
    if (!done) {
      failure_ = done.error();
    }
    return done;
  } catch (...) {
    failure_ = Fail("out of memory");
    throw;
  }
}

Status IndexWriter::Begin() {
  if (transaction_) {
    return Ok();
  }
  Result<SqliteTransaction> begun = SqliteTransaction::Begin(index_.db());
  if (!begun) {
    return std::move(begun.error());
  }
  transaction_.emplace(std::move(*begun));
  return Ok();
}

Status IndexWriter::Insert(const std::vector<ArchivedInvoice>& rows) {
  if (Status begun = Begin(); !begun) {
    return begun;
  }
  for (const ArchivedInvoice& row : rows) {
    if (Status added = index_.Add(row); !added) {
      return added;
    }
  }
  return Ok();
}

Status IndexWriter::Record(const PartEnd& end) {
  // The part's files reach the disk before the rows that describe them.
  if (end.savedFiles) {
    if (Status synced = SyncFileSystem(archive_); !synced) {
      return synced;
    }
  }
  if (Status begun = Begin(); !begun) {
    return begun;
  }
  if (end.missing == 0) {
    // What the service has stored for good bounds what counts as final.
    Timestamp to = end.to;
    if (end.storedUpTo && After(to, *end.storedUpTo)) {
      to = *end.storedUpTo;
    }
    if (!After(end.from, to)) {
      if (Status added = index_.AddWindow(
              subjectType_, CoveredWindow{end.from, to, static_cast<int64_t>(end.listed)});
          !added) {
        return added;
      }
    }
    if (contiguous_) {
      if (!covered_) {
        covered_ = Coverage{start_, to};
      } else {
        if (After(covered_->from, start_)) {
          covered_->from = start_;
        }
        if (After(to, covered_->to)) {
          covered_->to = to;
        }
      }
      if (Status set = index_.SetCoverage(subjectType_, *covered_); !set) {
        return set;
      }
    }
    if (After(end.to, to)) {
      contiguous_ = false;
    }
  } else {
    contiguous_ = false;
  }
  if (!end.savedFiles) {
    return Ok();
  }
  if (Status committed = Commit(); !committed) {
    return committed;
  }
  // The part's pages go from the log into the database file now, while the
  // next part is under way, rather than all when the index is closed.
  return index_.db().Exec("PRAGMA wal_checkpoint(PASSIVE)");
}

Status IndexWriter::Commit() {
  if (!transaction_) {
    return Ok();
  }
  Status committed = transaction_->Commit();
  transaction_.reset();
  if (!committed) {
    return committed;
  }
  coverage_ = covered_;
  return Ok();
}

}  // namespace quorvel::cli
