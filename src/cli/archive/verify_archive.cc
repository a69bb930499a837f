/*
 * Checks an archive against its index and, when a time range is given, against the service's
 * invoice list too. Rows are read under the writers' lock, each row's file is hashed, and the
 * subject folders are then walked for files without a row. Findings go into one tally and into a
 * map keyed by month and subject type, where a finding marks its month. That map, joined with the
 * coverage the syncs recorded, decides at the end which months are reported complete.
 */
#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/archive/archive_commands.h"
#include "cli/archive/archive_files.h"
#include "cli/archive/archive_index.h"
#include "cli/command_line/new_client.h"
#include "cli/commands/range_download.h"
#include "cli/files/directory_lock.h"
#include "cli/files/download_files.h"
#include "cli/files/sha256.h"
#include "cli/output/errno_text.h"
#include "cli/output/output.h"
#include "cli/time/split_range.h"
#include "cli/time/time_range.h"

namespace quorvel::cli {
namespace {

// How the files of one month of one subject type checked out.
struct MonthCheck {
  // Counts index rows, so a row whose file is missing is included.
  int64_t files = 0;
  // Starts true and is only ever cleared, so one finding from any pass settles the month.
  bool clean = true;
};
using MonthKey = std::pair<std::string, std::string>;  // month, subject type

// notArchived and notListed are opposite directions of the comparison with the service and stay
// zero when no range is given; the other three come from the local passes.
struct Problems {
  int64_t missing = 0;
  int64_t changed = 0;
  int64_t unindexed = 0;
  int64_t notArchived = 0;
  int64_t notListed = 0;
  int64_t Total() const { return missing + changed + unindexed + notArchived + notListed; }
};

// Every file but the folders beneath each subject type's folder, relative to
// the archive; links are listed, not followed.
Status ListArchiveFiles(const std::string& archive, const std::set<std::string>& subjects,
                        std::vector<std::string>* found) {
  namespace fs = std::filesystem;
  for (const std::string& subject : subjects) {
    const fs::path top = fs::path(archive) / subject;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(top, error))) {
      continue;
    }
    fs::recursive_directory_iterator it(top, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const fs::file_status status = it->symlink_status(error);
      // Paths are pushed in the form the index uses: for archive "a" and subject "s", the entry
      // a/s/m/x.xml becomes s/m/x.xml, so the caller can look it up among the indexed paths.
      if (!error && !fs::is_directory(status)) {
        // Beneath `top`, so the path goes on from the archive's own.
        found->push_back(subject + it->path().native().substr(top.native().size()));
      }
    }
    if (error) {
      return PathFailure("read", top.string(), error.value());
    }
  }
  return Ok();
}

}  // namespace

// A failed Status means the check could not be carried out. Differences that were found give Ok,
// with the output marked as differed.
Status verifyArchive(const Options& options, Output& out, QuorvelClient& client) {
  // One bound is enough to bring the service in. Without either, credentials are not checked and
  // no metadata is fetched.
  const bool withService = !options.rangeFrom.IsZero() || !options.rangeTo.IsZero();
  Options checked = options;
  if (withService) {
    if (Status given = checkCredentials(options); !given) {
      return given;
    }
    if (Status range = checkTimeRange(checked); !range) {
      return range;
    }
  }
  Result<ArchiveIndex> index = openExistingIndex(options.archive);
  if (!index) {
    return index.error();
  }
  // Taken before the rows are read: a sync writes an invoice's file ahead of its row, so a file
  // caught between the two would be counted as not indexed.
  Result<WriterLock> lock =
      lockForWriters(options.archive, out, "Archive in use by another run, waiting");
  if (!lock) {
    return lock.error();
  }
  out.Report().Set("archive", options.archive);
  const std::string subject = options.subjectTypeGiven ? options.subjectType : "";
  Result<std::vector<IndexedFile>> files = index->Files(subject);
  if (!files) {
    return files.error();
  }
  Problems problems;
  std::map<MonthKey, MonthCheck> months;
  std::set<std::string> indexedPaths;
  std::set<std::string> subjects;
  // A subject type that was asked for has its folder walked even when it has no rows, so stray
  // files there are still found.
  if (!subject.empty()) {
    subjects.insert(subject);
  }
  for (const IndexedFile& file : *files) {
    indexedPaths.insert(file.path);
    subjects.insert(file.subjectType);
    MonthCheck& month = months[{MonthFolder(file.issueDate), file.subjectType}];
    ++month.files;
    const std::string path = joinPath(options.archive, file.path);
    Result<FileDigest> digest = Sha256OfFile(path);
    // Whatever keeps the file from being hashed counts as missing, and the check goes on with the
    // next row.
    if (!digest) {
      month.clean = false;
      ++problems.missing;
      out.Msg("missing: {}", EscapeControl(file.path));
      continue;
    }
    if (digest->size != file.size || Sha256Hex(digest->digest) != file.sha256) {
      month.clean = false;
      ++problems.changed;
      out.Msg("changed: {}", EscapeControl(file.path));
    }
  }
  std::vector<std::string> present;
  if (Status listed = ListArchiveFiles(options.archive, subjects, &present); !listed) {
    return listed;
  }
  for (const std::string& path : present) {
    if (indexedPaths.count(path) == 0) {
      ++problems.unindexed;
      out.Msg("not indexed: {}", EscapeControl(path));
      const size_t slash = path.find('/');
      const size_t second = path.find('/', slash + 1);
      // For "s/m/x.xml" the slashes are at 1 and 3, so the month is substr(2, 1), "m". A file
      // directly in the subject's folder has one slash and belongs to no month. The entry may be
      // new here, with zero files.
      if (slash != std::string::npos && second != std::string::npos) {
        months[{path.substr(slash + 1, second - slash - 1), path.substr(0, slash)}].clean = false;
      }
    }
  }
  if (withService) {
    // The service's list of the range against the invoices the archive
    // holds with an acquisition time in it.
    const std::string type = options.subjectType;
    // Keyed by number, so an invoice listed by two parts counts once.
    std::map<std::string, std::string> listed;  // KSeF number -> issue date
    auto fetch = [&](const Timestamp& from, const Timestamp& to) -> Result<bool> {
      Result<MetadataPart> part = fetchMetadataPart(client, checked, out, from, to);
      if (!part) {
        return part.error();
      }
      // True asks for the range to be split. It is returned before anything is stored, so a
      // truncated list adds nothing.
      if (part->truncated) {
        return true;
      }
      for (const Invoice& invoice : part->invoices) {
        listed.emplace(invoice.KsefNumber, invoice.IssueDate);
      }
      return false;
    };
    auto announce = [](const Timestamp&, const Timestamp&) {};
    Status fetched =
        fetchSplitting(checked.rangeFrom, checked.rangeTo, fetch, announce, kRangeTooBig);
    out.Progress("\n");
    if (!fetched) {
      return fetched;
    }
    std::set<std::string> archived;  // of this subject type, whatever their time
    for (const IndexedFile& file : *files) {
      // Without a given subject type the rows may cover several, while the service was asked about
      // this one.
      if (file.subjectType != type) {
        continue;
      }
      archived.insert(file.ksefNumber);
      Result<Timestamp> acquired = ParseRfc3339(file.acquisitionDate);
      // Both ends of the range are inclusive. A row whose acquisition date does not parse cannot
      // be placed in the range, so it is not reported here, though it still counts as archived.
      if (acquired && !After(checked.rangeFrom, *acquired) && !After(*acquired, checked.rangeTo) &&
          listed.count(file.ksefNumber) == 0) {
        ++problems.notListed;
        months[{MonthFolder(file.issueDate), type}].clean = false;
        out.Msg("not listed by KSeF: {} ({})", EscapeControl(file.ksefNumber), type);
      }
    }
    for (const auto& [number, issueDate] : listed) {
      if (archived.count(number) == 0) {
        ++problems.notArchived;
        months[{MonthFolder(issueDate), type}].clean = false;
        out.Msg("not in the archive: {} ({})", EscapeControl(number), type);
      }
    }
  }
  // A month is complete when the syncs proved its whole span and each of its
  // files matches.
  nlohmann::json complete = nlohmann::json::array();
  for (const auto& [key, month] : months) {
    const auto& [name, type] = key;
    Result<std::optional<Coverage>> coverage = index->CoverageOf(type);
    if (!coverage) {
      return coverage.error();
    }
    Result<Timestamp> start = parseDateTime(name + "-01", "00:00:00");
    // With coverage from 10 May to 20 July, May fails because coverage starts after its first
    // moment, July because it ends before the month does, and June passes. Bounds that are equal
    // pass.
    if (!month.clean || !*coverage || !start || After((*coverage)->from, *start) ||
        After(MonthEnd(*start), (*coverage)->to)) {
      continue;
    }
    out.Msg("{} {}: complete, {} invoices", name, type, month.files);
    complete.push_back({{"month", name}, {"subject_type", type}, {"count", month.files}});
  }
  std::string summary =
      fmt::format("Checked {} files: {} missing, {} changed, {} not indexed", files->size(),
                  problems.missing, problems.changed, problems.unindexed);
  if (withService) {
    summary += fmt::format("; {} not in the archive, {} not listed by KSeF", problems.notArchived,
                           problems.notListed);
  }
  out.Line(summary);
  out.Report().Set("checked", files->size());
  out.Report().Set("missing", problems.missing);
  out.Report().Set("changed", problems.changed);
  out.Report().Set("not_indexed", problems.unindexed);
  // These keys are left out without a range, so a reader can tell "not compared" from zero.
  if (withService) {
    out.Report().Set("not_in_archive", problems.notArchived);
    out.Report().Set("not_listed", problems.notListed);
  }
  out.Report().Set("complete_months", std::move(complete));
  if (problems.Total() > 0) {
    out.MarkDiffered();
    return Ok();
  }
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
