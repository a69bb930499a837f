#include <fmt/format.h>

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
        resume_(folderResumeCommand(options)) {}

  Status Resume();
  Status SendNew();
  void PrintSummary() const;

 private:
  std::string PathOf(std::string_view sub, std::string_view name) const {
    return dir_ + "/" + std::string(sub) + "/" + std::string(name);
  }
  Status Refuse(const std::string& name, const std::vector<std::string>& lines,
                std::string_view why);
  // Refuses the file when the checks find a problem in `bytes`; gives
  // whether it passed.
  Result<bool> PassesChecks(const std::string& name, const std::string& bytes);
  Status Send(const std::string& name, const std::string& bytes, const std::string& sha256);
  // Waits for the outcome of a journaled upload and puts it in place; the
  // invoice sent is still in the folder when `invoice` (its bytes) is set.
  Status Finish(const OutboxEntry& entry, const std::string* invoice, bool resumed);
  Status Failed(Failure failure) const {
    disarmResumeNotice(out_);
    if (outcomeStillOpen(failure)) {
      printResumeLines(out_, resume_);
    }
    return failure;
  }

  const Options& options_;
  Output& out_;
  QuorvelClient& client_;
  OutboxJournal journal_;
  const InvoiceSchema* schema_;
  std::string dir_;
  std::string resume_;
  // One line for the user and one object of "results" for --json.
  void Told(const std::string& line, nlohmann::json invoice) {
    out_.Line(line);
    out_.Report().Append("results", std::move(invoice));
  }

  std::set<std::string> held_;  // names whose journaled upload is still open
  Tally tally_;
};

Status FolderRun::Resume() {
  Result<std::vector<OutboxEntry>> pending = journal_.Pending();
  if (!pending) {
    return pending.error();
  }
  for (const OutboxEntry& entry : *pending) {
    const std::string path = dir_ + "/" + entry.name;
    // Read whole, the same way as when it was sent; a file gone already
    // moved (or was taken away) and its outcome is still fetched.
    Result<std::string> bytes = readInputFile(path);
    const bool inFolder = bytes.has_value();
    Result<Sha256Digest> digest =
        inFolder ? Sha256Of(*bytes) : Result<Sha256Digest>(Sha256Digest{});
    if (!digest) {
      return digest.error();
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
    if (Status finished = Finish(entry, inFolder ? &*bytes : nullptr, true); !finished) {
      return finished;
    }
  }
  return Ok();
}

Status FolderRun::Refuse(const std::string& name, const std::vector<std::string>& lines,
                         std::string_view why) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  if (Status written = writeDurably(PathOf(kRejectedFolder, name + ".check.txt"), text); !written) {
    return written;
  }
  if (Status moved = moveInto(dir_, name, kRejectedFolder); !moved) {
    return moved;
  }
  ++tally_.refused;
  out_.MarkRejected();
  Told(fmt::format("{}: refused by the checks: {}", EscapeControl(name), why),
       {{"file", name}, {"outcome", "refused"}, {"reason", std::string(why)}});
  return Ok();
}

Result<bool> FolderRun::PassesChecks(const std::string& name, const std::string& bytes) {
  const CheckReport report = checkInvoice(bytes, schema_);
  const Finding* problem = report.FirstProblem();
  if (problem == nullptr) {
    return true;
  }
  std::vector<std::string> lines;
  for (const Finding& finding : report.findings) {
    lines.push_back(FindingLine(finding));
  }
  if (Status refused = Refuse(name, lines, FindingText(*problem)); !refused) {
    return refused.error();
  }
  return false;
}

Status FolderRun::SendNew() {
  Result<std::vector<std::string>> names = listInvoices(dir_);
  if (!names) {
    return names.error();
  }
  // Every file is checked before the first upload; those that pass are sent
  // in turn, read again so that the bytes sent are the bytes journaled (and
  // checked again if they changed meanwhile).
  std::vector<std::pair<std::string, std::string>> passed;  // name, digest checked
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
      return bytes.error();
    }
    Result<bool> fine = PassesChecks(name, *bytes);
    if (!fine) {
      return fine.error();
    }
    Result<Sha256Digest> digest = Sha256Of(*bytes);
    if (!digest) {
      return digest.error();
    }
    if (*fine) {
      passed.emplace_back(name, Sha256Hex(*digest));
    }
  }
  for (const auto& [name, checked] : passed) {
    Result<std::string> bytes = readInputFile(dir_ + "/" + name);
    if (!bytes) {
      return bytes.error();
    }
    Result<Sha256Digest> digest = Sha256Of(*bytes);
    if (!digest) {
      return digest.error();
    }
    const std::string sha256 = Sha256Hex(*digest);
    if (sha256 != checked) {
      Result<bool> fine = PassesChecks(name, *bytes);
      if (!fine) {
        return fine.error();
      }
      if (!*fine) {
        continue;
      }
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
        return refused;
      }
      continue;
    }
    if (Status sent = Send(name, *bytes, sha256); !sent) {
      return sent;
    }
  }
  return Ok();
}

Status FolderRun::Send(const std::string& name, const std::string& bytes,
                       const std::string& sha256) {
  Result<std::string> uploadId = newUUID();
  if (!uploadId) {
    return uploadId.error();
  }
  // Committed before the request: from here on the upload may reach the
  // service, and a rerun asks for it instead of sending it again.
  Result<int64_t> id = journal_.Add(name, static_cast<int64_t>(bytes.size()), sha256, *uploadId);
  if (!id) {
    return id.error();
  }
  armResumeText(out_, resume_, false);
  BoxUploadInvoiceRequest request =
      NewBoxUploadInvoiceRequest(*uploadId, false, false, Base64Encode(bytes));
  request.SetUpo(true);
  Result<bool> accepted = client_.BoxUploadInvoice(std::move(request));
  if (!accepted || !*accepted) {
    disarmResumeNotice(out_);
    Failure failure = accepted ? Fail("upload not accepted by the service") : accepted.error();
    if (accepted || !mayHaveReachedService(failure)) {
      // The service has certainly not taken it: the file stays to be sent.
      if (Status dropped = journal_.Drop(*id); !dropped) {
        return dropped;
      }
      return Wrap(name, std::move(failure));
    }
    printResumeLines(out_, resume_);
    return Wrap(name, std::move(failure));
  }
  ++tally_.sent;
  OutboxEntry entry;
  entry.id = *id;
  entry.name = name;
  entry.size = static_cast<int64_t>(bytes.size());
  entry.sha256 = sha256;
  entry.uploadId = *uploadId;
  return Finish(entry, &bytes, false);
}

Status FolderRun::Finish(const OutboxEntry& entry, const std::string* invoice, bool resumed) {
  const bool inFolder = invoice != nullptr;
  armResumeText(out_, resume_, false);
  WaitHooks quiet = defaultWaitHooks(out_);
  quiet.write = [](std::string_view /*text*/) {};
  auto answer = waitForResult(
      options_, client_, [&] { return client_.BoxUploadInvoiceStatus(entry.uploadId); }, quiet);
  if (!answer) {
    return Failed(Wrap(fmt::format("{} (upload id {})", entry.name, entry.uploadId),
                       std::move(answer.error())));
  }
  const InvoiceInfo& info = answer->GetInvoiceInfo();
  const int32_t code = info.GetStatus().GetCode();
  const std::string label = EscapeControl(entry.name);
  if (resumed) {
    ++tally_.resumed;
  }
  if (code == 200) {
    const std::string upoName = entry.name + ".upo.xml";
    std::string ksefNumber = info.HasKsefNumber() ? info.GetKsefNumber() : "";
    if (answer->HasUpo()) {
      Result<std::string> upo = Base64Decode(answer->GetUpo());
      if (!upo) {
        return Failed(Wrap(entry.name, upo.error()));
      }
      if (Status saved = writeDurably(PathOf(kSentFolder, upoName), *upo); !saved) {
        return Failed(saved.error());
      }
      Sha256Digest digest{};
      if (!ParseSha256Hex(entry.sha256, digest)) {
        return Failed(Fail(entry.name + ": the journal holds no digest of it"));
      }
      const std::string_view sent = inFolder ? std::string_view(*invoice) : std::string_view();
      if (Status matches = checkUpo(*upo, digest, inFolder ? &sent : nullptr, info); !matches) {
        // The UPO stays beside the invoice, which stays in the folder, its
        // upload open: the user looks at both before anything else happens.
        disarmResumeNotice(out_);
        return Wrap(entry.name, matches.error());
      }
    }
    if (inFolder) {
      if (Status moved = moveInto(dir_, entry.name, kSentFolder); !moved) {
        return Failed(moved.error());
      }
    }
    if (Status done =
            journal_.Finish(entry.id, OutboxJournal::kAccepted, code, ksefNumber,
                            answer->HasUpo() ? std::string(kSentFolder) + "/" + upoName : "");
        !done) {
      return Failed(done.error());
    }
    ++tally_.accepted;
    Told(fmt::format("{}: upload id {}, status 200, KSeF number {}", label, entry.uploadId,
                     EscapeControl(ksefNumber)),
         {{"file", entry.name},
          {"upload_id", entry.uploadId},
          {"outcome", "accepted"},
          {"resumed", resumed},
          {"status_code", code},
          {"ksef_number", ksefNumber},
          {"upo_file", answer->HasUpo() ? PathOf(kSentFolder, upoName) : ""}});
  } else {
    const StatusInfo& status = info.GetStatus();
    const std::string text =
        fmt::format("Status code: {}\nDescription: {}\nDetails: {}\n", code,
                    status.GetDescription(), status.HasDetails() ? status.GetDetails() : "");
    if (Status saved = writeDurably(PathOf(kRejectedFolder, entry.name + ".status.txt"), text);
        !saved) {
      return Failed(saved.error());
    }
    if (inFolder) {
      if (Status moved = moveInto(dir_, entry.name, kRejectedFolder); !moved) {
        return Failed(moved.error());
      }
    }
    if (Status done = journal_.Finish(entry.id, OutboxJournal::kRejected, code, "", ""); !done) {
      return Failed(done.error());
    }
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
  }
  disarmResumeNotice(out_);
  return Ok();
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
