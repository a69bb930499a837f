#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/files/atomic_file.h"
#include "cli/files/directory_lock.h"
#include "cli/files/input_file.h"
#include "cli/files/sha256.h"
#include "cli/files/uuid.h"
#include "cli/outbox/invoice_checks.h"
#include "cli/outbox/invoice_schema.h"
#include "cli/outbox/outbox_folder.h"
#include "cli/outbox/outbox_journal.h"
#include "cli/outbox/upo_check.h"
#include "cli/upload/upload_status.h"
#include "client/base64.h"
#include "client/model_box_upload_invoice_request.h"

namespace quorvel::cli {
namespace {

struct Tally {
  int sent = 0;
  int accepted = 0;
  int rejected = 0;
  int refused = 0;
  int resumed = 0;
};

// A group is journaled in one commit before the first of it is sent, and its
// outcomes in one commit once their files are on the disk: a few syncs per
// group instead of several per invoice. Outcomes wait at most kFilingDelay
// to be filed, so that against a slow service each is filed as it comes.
constexpr size_t kGroupInvoices = 64;
constexpr size_t kGroupBytes = size_t{16} << 20;
constexpr std::chrono::milliseconds kFilingDelay{1000};

// An invoice that passed the checks, its digest then and what its UPO is
// to repeat of it.
struct Checked {
  std::string name;
  std::string sha256;
  InvoiceFacts facts;
};

// An invoice of a group to send: its bytes are those journaled.
struct Ready {
  std::string name;
  std::string bytes;
  std::string sha256;
  InvoiceFacts facts;
};

// Whether a status request was answered by the service saying that it does
// not know the upload id.
bool UnknownToService(const Failure& failure) {
  return failure.httpStatus == 404 && failure.network == NetworkFault::kNone && !failure.local &&
         failure.error != nullptr;
}

// What a failed step prints after the lines of the outcomes filed.
enum class ResumeLines { kNone, kIfOpen, kAlways };

// One run over a folder: the journal, the service and what it has counted.
class FolderRun {
 public:
  FolderRun(const Options& options, Output& out, QuorvelClient& client, OutboxJournal journal,
            const InvoiceSchema* schema)
      : options_(options),
        out_(out),
        client_(client),
        journal_(std::move(journal)),
        schema_(schema),
        dir_(options.inDir),
        resume_(folderResumeCommand(options)),
        changes_(options.inDir),
        bootId_(OutboxJournal::CurrentBootId()) {}

  Status Resume();
  Status SendNew();
  void PrintSummary() const;

 private:
  std::string PathOf(std::string_view sub, std::string_view name) const {
    return dir_ + "/" + std::string(sub) + "/" + std::string(name);
  }
  Status Refuse(const std::string& name, const std::vector<std::string>& lines,
                std::string_view why);
  // Refuses the file when the checks find a problem in `bytes`; gives the
  // facts of one that passed, nothing for one refused.
  Result<std::optional<InvoiceFacts>> PassesChecks(const std::string& name,
                                                   const std::string& bytes);
  // Reads the next invoices of `passed` from `next` on into a group.
  Result<std::vector<Ready>> NextGroup(const std::vector<Checked>& passed, size_t& next);
  Status SendGroup(std::vector<Ready> group);
  // Sends `bytes` as upload `entry`; gives the failure when it was not taken.
  std::optional<Failure> Upload(const OutboxEntry& entry, const std::string& bytes);
  // Waits for the outcome of a journaled upload and puts its files in place;
  // the invoice sent is still in the folder when `invoice` is set.
  Status Finish(const OutboxEntry& entry, const Ready* invoice, bool resumed);
  // Files the outcome of one upload: its files written and moved, its row
  // and its line waiting for Flush().
  Status File(const OutboxEntry& entry, const BoxUploadInvoiceStatusResponse& answer,
              const Ready* invoice, bool resumed);
  bool FilingDue() const {
    return !outcomes_.empty() && (outcomes_.size() >= kGroupInvoices ||
                                  std::chrono::steady_clock::now() - firstWaiting_ >= kFilingDelay);
  }
  // Sees the files on the disk, then commits the outcomes waiting (and with
  // `dropUnsent` removes the rows of the group that never left), then prints
  // their lines.
  Status Flush(bool dropUnsent);
  // Finish(), then the outcomes waiting committed when their time has come.
  Status FinishAndFile(const OutboxEntry& entry, const Ready* invoice, bool resumed);
  // Commits every outcome waiting at the end of a stage that went well.
  Status FileTheRest();
  // Ends the run on `failure`: what was filed is committed first.
  Status Stop(Failure failure, ResumeLines resume);
  // One line for the user and one object of "results" for --json, once what
  // it tells is in the journal.
  void Told(std::string line, nlohmann::json invoice) {
    told_.emplace_back(std::move(line), std::move(invoice));
  }

  const Options& options_;
  Output& out_;
  QuorvelClient& client_;
  OutboxJournal journal_;
  const InvoiceSchema* schema_;
  std::string dir_;
  std::string resume_;
  FolderChanges changes_;
  std::string bootId_;

  std::set<std::string> held_;  // names whose journaled upload is still open
  std::vector<UploadOutcome> outcomes_;
  std::vector<std::pair<std::string, nlohmann::json>> told_;
  std::chrono::steady_clock::time_point firstWaiting_;
  std::deque<int64_t> unsent_;  // rows of the group that have not left
  Tally tally_;
};

Status FolderRun::Resume() {
  Result<std::vector<OutboxEntry>> pending = journal_.Pending();
  if (!pending) {
    return pending.error();
  }
  for (const OutboxEntry& entry : *pending) {
    if (!entry.leaving && !bootId_.empty() && entry.bootId == bootId_) {
      // Journaled with a group and never sent: the machine has run on since,
      // so its mark would show. Its file is sent as a new one.
      unsent_.push_back(entry.id);
      continue;
    }
    const std::string path = dir_ + "/" + entry.name;
    // Read whole, the same way as when it was sent; a file gone already
    // moved (or was taken away) and its outcome is still fetched.
    Result<std::string> bytes = readInputFile(path);
    const bool inFolder = bytes.has_value();
    Result<Sha256Digest> digest =
        inFolder ? Sha256Of(*bytes) : Result<Sha256Digest>(Sha256Digest{});
    if (!digest) {
      return Stop(digest.error(), ResumeLines::kNone);
    }
    if (inFolder &&
        (static_cast<int64_t>(bytes->size()) != entry.size || Sha256Hex(*digest) != entry.sha256)) {
      Told(fmt::format("{}: changed since it was journaled for upload id {}; not sent",
                       EscapeControl(entry.name), entry.uploadId),
           {{"file", entry.name}, {"upload_id", entry.uploadId}, {"outcome", "changed"}});
      held_.insert(entry.name);
      out_.MarkRejected();
      continue;
    }
    std::optional<Ready> invoice;
    if (inFolder) {
      invoice = Ready{entry.name, std::move(*bytes), entry.sha256, {}};
      invoice->facts = invoiceFactsOf(scanInvoice(invoice->bytes));
    }
    if (Status finished = FinishAndFile(entry, invoice ? &*invoice : nullptr, true); !finished) {
      return finished;
    }
  }
  return FileTheRest();
}

Status FolderRun::Refuse(const std::string& name, const std::vector<std::string>& lines,
                         std::string_view why) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (Status written = changes_.Write(kRejectedFolder, name + ".check.txt", text); !written) {
    return written;
  }
  if (Status moved = changes_.Move(name, kRejectedFolder); !moved) {
    return moved;
  }
  ++tally_.refused;
  out_.MarkRejected();
  Told(fmt::format("{}: refused by the checks: {}", EscapeControl(name), why),
       {{"file", name}, {"outcome", "refused"}, {"reason", std::string(why)}});
  return Ok();
}

Result<std::optional<InvoiceFacts>> FolderRun::PassesChecks(const std::string& name,
                                                            const std::string& bytes) {
  CheckReport report = checkInvoice(bytes, schema_);
  const Finding* problem = report.FirstProblem();
  if (problem == nullptr) {
    return std::optional<InvoiceFacts>(std::move(report.facts));
  }
  std::vector<std::string> lines;
  for (const Finding& finding : report.findings) {
    lines.push_back(FindingLine(finding));
  }
  if (Status refused = Refuse(name, lines, FindingText(*problem)); !refused) {
    return refused.error();
  }
  return std::optional<InvoiceFacts>();
}

Status FolderRun::SendNew() {
  Result<std::vector<std::string>> names = listInvoices(dir_);
  if (!names) {
    return names.error();
  }
  // Every file is checked before the first upload; those that pass are sent
  // in turn, read again so that the bytes sent are the bytes journaled (and
  // checked again if they changed meanwhile).
  std::vector<Checked> passed;
  for (const std::string& name : *names) {
    if (held_.count(name) != 0) {
      continue;
    }
    if (existsIn(dir_, kSentFolder, name) || existsIn(dir_, kRejectedFolder, name)) {
      Told(fmt::format("{}: a file of that name is already in {}/ or {}/; not sent",
                       EscapeControl(name), kSentFolder, kRejectedFolder),
           {{"file", name}, {"outcome", "name taken"}});
      out_.MarkRejected();
      continue;
    }
    Result<std::string> bytes = readInputFile(dir_ + "/" + name);
    if (!bytes) {
      return Stop(bytes.error(), ResumeLines::kNone);
    }
    Result<std::optional<InvoiceFacts>> fine = PassesChecks(name, *bytes);
    if (!fine) {
      return Stop(fine.error(), ResumeLines::kNone);
    }
    Result<Sha256Digest> digest = Sha256Of(*bytes);
    if (!digest) {
      return Stop(digest.error(), ResumeLines::kNone);
    }
    if (*fine) {
      passed.push_back({name, Sha256Hex(*digest), std::move(**fine)});
    }
  }
  if (Status flushed = Flush(false); !flushed) {
    return flushed;
  }
  size_t next = 0;
  while (next < passed.size()) {
    Result<std::vector<Ready>> group = NextGroup(passed, next);
    if (!group) {
      return Stop(group.error(), ResumeLines::kNone);
    }
    if (Status sent = SendGroup(std::move(*group)); !sent) {
      return sent;
    }
  }
  return Flush(false);
}

Result<std::vector<Ready>> FolderRun::NextGroup(const std::vector<Checked>& passed, size_t& next) {
  std::vector<Ready> group;
  std::set<std::string> digests;
  size_t bytesInGroup = 0;
  while (next < passed.size() && group.size() < kGroupInvoices && bytesInGroup < kGroupBytes) {
    const Checked& checked = passed[next];
    const std::string& name = checked.name;
    Result<std::string> bytes = readInputFile(dir_ + "/" + name);
    if (!bytes) {
      return bytes.error();
    }
    Result<Sha256Digest> digest = Sha256Of(*bytes);
    if (!digest) {
      return digest.error();
    }
    std::string sha256 = Sha256Hex(*digest);
    if (digests.count(sha256) != 0) {
      break;  // the same content twice: the second waits for the first's outcome
    }
    ++next;
    InvoiceFacts facts = checked.facts;
    if (sha256 != checked.sha256) {
      Result<std::optional<InvoiceFacts>> fine = PassesChecks(name, *bytes);
      if (!fine) {
        return fine.error();
      }
      if (!*fine) {
        continue;
      }
      facts = std::move(**fine);
    }
    Result<std::optional<OutboxEntry>> earlier = journal_.AcceptedWithDigest(sha256);
    if (!earlier) {
      return earlier.error();
    }
    if (earlier->has_value()) {
      const OutboxEntry& sent = **earlier;
      if (Status refused =
              Refuse(name,
                     {fmt::format("problem: line 1: /: the same content was sent as {} (upload id "
                                  "{}, KSeF number {})",
                                  EscapeControl(sent.name), sent.uploadId, sent.ksefNumber)},
                     fmt::format("already sent as {}", EscapeControl(sent.name)));
          !refused) {
        return refused.error();
      }
      continue;
    }
    bytesInGroup += bytes->size();
    digests.insert(sha256);
    group.push_back({name, std::move(*bytes), std::move(sha256), std::move(facts)});
  }
  return group;
}

Status FolderRun::SendGroup(std::vector<Ready> group) {
  if (group.empty()) {
    return Ok();
  }
  std::vector<NewUpload> uploads;
  for (const Ready& ready : group) {
    Result<std::string> uploadId = newUUID();
    if (!uploadId) {
      return Stop(uploadId.error(), ResumeLines::kNone);
    }
    uploads.push_back(
        {ready.name, static_cast<int64_t>(ready.bytes.size()), ready.sha256, std::move(*uploadId)});
  }
  // Committed before the first request: from here on each may reach the
  // service once marked, and a rerun asks for it instead of sending it again.
  Result<std::vector<int64_t>> ids = journal_.AddGroup(uploads, bootId_);
  if (!ids) {
    return Stop(ids.error(), ResumeLines::kNone);
  }
  unsent_.assign(ids->begin(), ids->end());
  for (size_t k = 0; k < group.size(); ++k) {
    const Ready& ready = group[k];
    OutboxEntry entry;
    entry.id = (*ids)[k];
    entry.name = ready.name;
    entry.size = static_cast<int64_t>(ready.bytes.size());
    entry.sha256 = ready.sha256;
    entry.uploadId = uploads[k].uploadId;
    if (Status marked = journal_.MarkLeaving(entry.id); !marked) {
      return Stop(marked.error(), ResumeLines::kNone);
    }
    unsent_.pop_front();
    if (std::optional<Failure> failed = Upload(entry, ready.bytes)) {
      if (!mayHaveReachedService(*failed)) {
        // The service has certainly not taken it: the file stays to be sent.
        unsent_.push_back(entry.id);
        return Stop(Wrap(ready.name, std::move(*failed)), ResumeLines::kNone);
      }
      return Stop(Wrap(ready.name, std::move(*failed)), ResumeLines::kAlways);
    }
    if (Status finished = FinishAndFile(entry, &ready, false); !finished) {
      return finished;
    }
  }
  return FileTheRest();
}

std::optional<Failure> FolderRun::Upload(const OutboxEntry& entry, const std::string& bytes) {
  armResumeText(out_, resume_, false);
  BoxUploadInvoiceRequest request =
      NewBoxUploadInvoiceRequest(entry.uploadId, false, false, Base64Encode(bytes));
  request.SetUpo(true);
  Result<bool> accepted = client_.BoxUploadInvoice(std::move(request));
  if (!accepted) {
    return std::move(accepted.error());
  }
  if (!*accepted) {
    return Fail("upload not accepted by the service");
  }
  ++tally_.sent;
  return std::nullopt;
}

Status FolderRun::Finish(const OutboxEntry& entry, const Ready* invoice, bool resumed) {
  armResumeText(out_, resume_, false);
  WaitHooks quiet = defaultWaitHooks(out_);
  quiet.write = [](std::string_view /*text*/) {};
  // Before a pause for an unfinished upload, the outcomes waiting are filed:
  // against a slow service each is filed and told as it comes.
  std::optional<Failure> unfiled;
  quiet.sleep = [this, &unfiled, sleep = quiet.sleep](std::chrono::nanoseconds pause) {
    if (!unfiled && !outcomes_.empty()) {
      if (Status flushed = Flush(false); !flushed) {
        unfiled = std::move(flushed.error());
      }
    }
    sleep(pause);
  };
  auto ask = [&] {
    return waitForResult(
        options_, [&] { return client_.BoxUploadInvoiceStatus(entry.uploadId); }, quiet);
  };
  auto answer = ask();
  if (!answer && resumed && invoice != nullptr && options_.resendUnknown &&
      UnknownToService(answer.error())) {
    // Asked for by the user, who has seen that KSeF does not hold the
    // invoice: the bytes journaled go again under the same upload id.
    Told(fmt::format("{}: the service does not know upload id {}; sent again",
                     EscapeControl(entry.name), entry.uploadId),
         {{"file", entry.name}, {"upload_id", entry.uploadId}, {"outcome", "sent again"}});
    if (Status marked = journal_.MarkLeaving(entry.id); !marked) {
      return Stop(marked.error(), ResumeLines::kNone);
    }
    if (std::optional<Failure> failed = Upload(entry, invoice->bytes)) {
      const ResumeLines resume =
          mayHaveReachedService(*failed) ? ResumeLines::kAlways : ResumeLines::kNone;
      return Stop(Wrap(entry.name, std::move(*failed)), resume);
    }
    answer = ask();
  }
  if (unfiled) {
    return Stop(std::move(*unfiled), ResumeLines::kIfOpen);
  }
  if (!answer) {
    return Stop(Wrap(fmt::format("{} (upload id {})", entry.name, entry.uploadId),
                     std::move(answer.error())),
                ResumeLines::kIfOpen);
  }
  return File(entry, *answer, invoice, resumed);
}

Status FolderRun::File(const OutboxEntry& entry, const BoxUploadInvoiceStatusResponse& answer,
                       const Ready* invoice, bool resumed) {
  const bool inFolder = invoice != nullptr;
  const InvoiceInfo& info = answer.GetInvoiceInfo();
  const int32_t code = info.GetStatus().GetCode();
  const std::string label = EscapeControl(entry.name);
  if (resumed) {
    ++tally_.resumed;
  }
  if (outcomes_.empty()) {
    firstWaiting_ = std::chrono::steady_clock::now();
  }
  if (code == 200) {
    const std::string upoName = entry.name + ".upo.xml";
    std::string ksefNumber = info.HasKsefNumber() ? info.GetKsefNumber() : "";
    if (answer.HasUpo()) {
      Result<std::string> upo = Base64Decode(answer.GetUpo());
      if (!upo) {
        return Stop(Wrap(entry.name, upo.error()), ResumeLines::kIfOpen);
      }
      if (Status saved = changes_.Write(kSentFolder, upoName, *upo); !saved) {
        return Stop(saved.error(), ResumeLines::kIfOpen);
      }
      Sha256Digest digest{};
      if (!ParseSha256Hex(entry.sha256, digest)) {
        return Stop(Fail(entry.name + ": the journal holds no digest of it"), ResumeLines::kIfOpen);
      }
      if (Status matches =
              checkUpoAgainst(*upo, digest, inFolder ? &invoice->facts : nullptr, info);
          !matches) {
        // The UPO stays beside the invoice, which stays in the folder, its
        // upload open: the user looks at both before anything else happens.
        return Stop(Wrap(entry.name, matches.error()), ResumeLines::kNone);
      }
    }
    if (inFolder) {
      if (Status moved = changes_.Move(entry.name, kSentFolder); !moved) {
        return Stop(moved.error(), ResumeLines::kIfOpen);
      }
    }
    outcomes_.push_back({entry.id, OutboxJournal::kAccepted, code, ksefNumber,
                         answer.HasUpo() ? std::string(kSentFolder) + "/" + upoName : ""});
    ++tally_.accepted;
    Told(fmt::format("{}: upload id {}, status 200, KSeF number {}", label, entry.uploadId,
                     EscapeControl(ksefNumber)),
         {{"file", entry.name},
          {"upload_id", entry.uploadId},
          {"outcome", "accepted"},
          {"resumed", resumed},
          {"status_code", code},
          {"ksef_number", ksefNumber},
          {"upo_file", answer.HasUpo() ? PathOf(kSentFolder, upoName) : ""}});
    return Ok();
  }
  const StatusInfo& status = info.GetStatus();
  const std::string text =
      fmt::format("Status code: {}\nDescription: {}\nDetails: {}\n", code, status.GetDescription(),
                  status.HasDetails() ? status.GetDetails() : "");
  if (Status saved = changes_.Write(kRejectedFolder, entry.name + ".status.txt", text); !saved) {
    return Stop(saved.error(), ResumeLines::kIfOpen);
  }
  if (inFolder) {
    if (Status moved = changes_.Move(entry.name, kRejectedFolder); !moved) {
      return Stop(moved.error(), ResumeLines::kIfOpen);
    }
  }
  outcomes_.push_back({entry.id, OutboxJournal::kRejected, code, "", ""});
  ++tally_.rejected;
  out_.MarkRejected();
  Told(fmt::format("{}: upload id {}, status {}: {}", label, entry.uploadId, code,
                   EscapeControl(status.GetDescription())),
       {{"file", entry.name},
        {"upload_id", entry.uploadId},
        {"outcome", "rejected"},
        {"resumed", resumed},
        {"status_code", code},
        {"status_description", status.GetDescription()},
        {"status_details", status.HasDetails() ? status.GetDetails() : ""}});
  return Ok();
}

Status FolderRun::Flush(bool dropUnsent) {
  if (Status synced = changes_.Sync(); !synced) {
    // Never journaled as filed: their rows stay open and a rerun asks again.
    outcomes_.clear();
    told_.clear();
    return synced;
  }
  std::vector<int64_t> unsent;
  if (dropUnsent) {
    unsent.assign(unsent_.begin(), unsent_.end());
  }
  if (Status committed = journal_.FinishGroup(outcomes_, unsent); !committed) {
    return committed;
  }
  outcomes_.clear();
  if (dropUnsent) {
    unsent_.clear();
  }
  for (auto& [line, invoice] : told_) {
    out_.Line(line);
    out_.Report().Append("results", std::move(invoice));
  }
  told_.clear();
  return Ok();
}

Status FolderRun::FinishAndFile(const OutboxEntry& entry, const Ready* invoice, bool resumed) {
  if (Status finished = Finish(entry, invoice, resumed); !finished) {
    return finished;
  }
  if (FilingDue()) {
    if (Status flushed = Flush(false); !flushed) {
      return Stop(flushed.error(), ResumeLines::kIfOpen);
    }
  }
  return Ok();
}

Status FolderRun::FileTheRest() {
  if (Status flushed = Flush(true); !flushed) {
    return Stop(flushed.error(), ResumeLines::kIfOpen);
  }
  disarmResumeNotice(out_);
  return Ok();
}

Status FolderRun::Stop(Failure failure, ResumeLines resume) {
  // What was filed before the failure is kept; a failure to keep it is
  // the one reported, the outcomes then fetched again by the rerun.
  Status flushed = Flush(true);
  disarmResumeNotice(out_);
  if (!flushed) {
    failure = std::move(flushed.error());
    resume = ResumeLines::kIfOpen;
  }
  if (resume == ResumeLines::kAlways ||
      (resume == ResumeLines::kIfOpen && outcomeStillOpen(failure))) {
    printResumeLines(out_, resume_);
  }
  return failure;
}

void FolderRun::PrintSummary() const {
  out_.Report().Set("summary", nlohmann::json{{"sent", tally_.sent},
                                              {"accepted", tally_.accepted},
                                              {"rejected", tally_.rejected},
                                              {"refused", tally_.refused},
                                              {"resumed", tally_.resumed}});
  out_.Msg("Sent: {}, accepted: {}, rejected by KSeF: {}, refused by the checks: {}, resumed: {}",
           tally_.sent, tally_.accepted, tally_.rejected, tally_.refused, tally_.resumed);
}

}  // namespace

Status uploadInvoices(const Options& options, Output& out, QuorvelClient& client) {
  if (options.inDir.empty()) {
    return Fail("input directory not specified");
  }
  Result<std::unique_ptr<InvoiceSchema>> schema = InvoiceSchema::LoadIfGiven(options.schemaFile);
  if (!schema) {
    return schema.error();
  }
  out.Report().Set("in_dir", options.inDir);
  Result<WriterLock> lock =
      lockForWriters(options.inDir, out, "Folder in use by another run, waiting");
  if (!lock) {
    return lock.error();
  }
  // Before anything is sent: the folders that take what comes back exist
  // and take a new file.
  for (std::string_view sub : {kSentFolder, kRejectedFolder}) {
    if (Status made = makeSubfolder(options.inDir, sub); !made) {
      return made;
    }
    AtomicFile probe;  // never committed: nothing stays behind
    if (Status writable =
            probe.Open(options.inDir + "/" + std::string(sub) + "/.quorvel-probe", 0644);
        !writable) {
      return writable;
    }
  }
  Result<OutboxJournal> journal = OutboxJournal::Open(options.inDir);
  if (!journal) {
    return journal.error();
  }
  FolderRun run(options, out, client, std::move(*journal), schema->get());
  if (Status resumed = run.Resume(); !resumed) {
    return resumed;
  }
  if (Status sent = run.SendNew(); !sent) {
    return sent;
  }
  run.PrintSummary();
  out.Line("Done");
  return Ok();
}

}  // namespace quorvel::cli
