#include "cli/upload/upload_status.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cli/commands/commands.h"
#include "cli/export/print_invoice_info.h"
#include "cli/files/atomic_file.h"
#include "cli/files/uuid.h"
#include "cli/outbox/upo_check.h"
#include "cli/upload/upo_file.h"
#include "client/base64.h"
#include "client/interrupt_notice.h"
#include "client/retry.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kResumeIntro =
    "To fetch the result later, run (add --key or set QUORVEL_KEY):";

bool ShellSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
}

// Appends `word` as a shell reads it back, after a blank unless it is the first.
void AppendWord(std::string& out, std::string_view word) {
  if (!out.empty()) {
    out += ' ';
  }
  if (!word.empty() && std::all_of(word.begin(), word.end(), ShellSafe)) {
    out += word;
    return;
  }
  out += '\'';
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
}

// Whether the service gave its verdict on a request: its own error record
// (not one of the client's codes) under a status that does not say "not now"
// (429, 5xx), about something other than unfinished work. An answer that is
// not the service's (an HTML page: the client's 5004), a transient status, a
// broken connection and a failure of this machine leave the outcome open.
bool serviceVerdict(const Failure& failure) {
  if (failure.error == nullptr || failure.local) {
    return false;
  }
  const int32_t code = failure.error->GetCode();
  const bool clientCode = code == static_cast<int32_t>(ClientError::kInvalidResponse) ||
                          code == static_cast<int32_t>(ClientError::kException);
  return !clientCode && !isStillWorkingCode(code) && !TransientStatus(failure.httpStatus);
}

}  // namespace

// Anything but the service's verdict, a request that was never sent (no
// connection made, an argument refused before sending) and a failure of this
// machine before it.
bool mayHaveReachedService(const Failure& failure) {
  if (failure.error == nullptr || failure.local || failure.network == NetworkFault::kConnect ||
      failure.error->GetCode() == static_cast<int32_t>(ClientError::kInvalidParameter)) {
    return false;
  }
  return !serviceVerdict(failure);
}

// The wait ran out, or a status request failed short of the service's verdict.
bool outcomeStillOpen(const Failure& failure) {
  if (failure.error != nullptr &&
      failure.error->GetCode() == static_cast<int32_t>(ClientError::kInvalidParameter)) {
    return false;  // nothing was asked
  }
  return !serviceVerdict(failure);
}

namespace {

void printResume(const Options& options, Output& out, std::string_view uploadId, bool batch) {
  printResumeLines(out, resumeCommand(options, uploadId, batch));
}

// The environment, key identifier and proxy of `options`, never the key.
void AppendService(std::string& out, const Options& options) {
  AppendWord(out, "--env");
  AppendWord(out, options.env);
  AppendWord(out, "--key-id");
  AppendWord(out, options.keyId);
  // A proxy that carries a password is left to the user, like the key.
  if (!options.proxy.empty() && options.proxy.find('@') == std::string::npos) {
    AppendWord(out, "--proxy");
    AppendWord(out, options.proxy);
  }
}

bool Accepted(const InvoiceInfo& info) { return info.GetStatus().GetCode() == 200; }

// Prints the answer and saves its UPO. Gives whether KSeF accepted every
// invoice of it.
template <class Answer>
Result<bool> report(const Options& options, Output& out, const Answer& answer, AtomicFile* upoFile,
                    const std::string* sent);

// The UPO of an answer against the invoice sent.
Status verifyUpo(const BoxUploadInvoiceStatusResponse& answer, const std::string& sent) {
  Result<std::string> upo = Base64Decode(answer.GetUpo());
  if (!upo) {
    return upo.error();
  }
  Result<Sha256Digest> digest = Sha256Of(sent);
  if (!digest) {
    return digest.error();
  }
  const std::string_view invoice = sent;
  return checkUpo(*upo, *digest, &invoice, answer.GetInvoiceInfo());
}

template <>
Result<bool> report(const Options& options, Output& out,
                    const BoxUploadInvoiceStatusResponse& answer, AtomicFile* upoFile,
                    const std::string* sent) {
  printInvoiceInfo(out, answer.GetInvoiceInfo());
  out.Msg("Session id:   {}", EscapeControl(answer.GetSessionId()));
  const nlohmann::json members = invoiceInfoMembers(answer.GetInvoiceInfo());
  for (const auto& [key, value] : members.items()) {
    out.Report().Set(key, value);
  }
  out.Report().Set("session_id", answer.GetSessionId());
  if (Status saved = saveUpo(options, out, answer.HasUpo() ? &answer.GetUpo() : nullptr, upoFile);
      !saved) {
    return saved.error();
  }
  // The UPO stays saved whatever the check finds, for the user to look at.
  if (sent != nullptr && answer.HasUpo()) {
    if (Status verified = verifyUpo(answer, *sent); !verified) {
      return verified.error();
    }
  }
  return Accepted(answer.GetInvoiceInfo());
}

template <>
Result<bool> report(const Options& options, Output& out, const BoxUploadBatchStatusResponse& answer,
                    AtomicFile* upoFile, const std::string* /*sent*/) {
  const auto& invoices = answer.GetInvoiceInfo();
  nlohmann::json members = nlohmann::json::array();
  for (const InvoiceInfo& info : invoices) {
    printInvoiceInfo(out, info);
    members.push_back(invoiceInfoMembers(info));
  }
  out.Msg("Session id:   {}", EscapeControl(answer.GetSessionId()));
  out.Report().Set("invoices", std::move(members));
  out.Report().Set("session_id", answer.GetSessionId());
  if (Status saved = saveUpo(options, out, answer.HasUpo() ? &answer.GetUpo() : nullptr, upoFile);
      !saved) {
    return saved.error();
  }
  // A batch of which KSeF lists no invoice at all has not been taken in either.
  return !invoices.empty() && std::all_of(invoices.begin(), invoices.end(), Accepted);
}

template <class StatusRequest>
Status waitAndReport(const Options& options, Output& out, const std::string& uploadId, bool batch,
                     AtomicFile* upoFile, const WaitHooks& hooks, StatusRequest status,
                     const std::string* sent) {
  // From the first dot on, an interrupt ends the row of dots first.
  WaitHooks marked = hooks;
  bool armedMidLine = false;
  marked.write = [&](std::string_view text) {
    hooks.write(text);
    if (!armedMidLine) {
      armResumeNotice(options, out, uploadId, batch, true);
      armedMidLine = true;
    }
  };
  auto answer = waitForResult(options, status, marked);
  if (!answer) {
    disarmResumeNotice(out);
    if (outcomeStillOpen(answer.error())) {
      printResume(options, out, uploadId, batch);
    }
    return answer.error();
  }
  // The row of dots is over; until the UPO is saved (a write may also end the
  // process, past a file size limit) the outcome can still be lost.
  armResumeNotice(options, out, uploadId, batch, false);
  Result<bool> accepted = report(options, out, *answer, upoFile, sent);
  disarmResumeNotice(out);
  if (!accepted) {
    // A UPO this machine could not write is fetched again; one the service
    // sent broken would come broken again.
    if (accepted.error().local) {
      printResume(options, out, uploadId, batch);
    }
    return accepted.error();
  }
  out.Line("Done");
  out.Report().Set("accepted", *accepted);
  if (!*accepted) {
    out.MarkRejected();
  }
  return Ok();
}

// The options that shape how a resumed run ends and retries, as given.
void AppendOutcomeOptions(std::string& out, const Options& options) {
  if (options.failOnReject) {
    AppendWord(out, "--fail-on-reject");
  }
  if (options.retries > 0) {
    AppendWord(out, "--retry");
    AppendWord(out, std::to_string(options.retries));
  }
}

}  // namespace

std::string resumeCommand(const Options& options, std::string_view uploadId, bool batch) {
  std::string out;
  AppendWord(out, options.program);
  AppendService(out, options);
  AppendWord(out, "--upload-status");
  AppendWord(out, "--upload-id");
  AppendWord(out, uploadId);
  if (batch) {
    AppendWord(out, "--batch");
  }
  if (!options.outFile.empty()) {
    AppendWord(out, "--out-file");
    AppendWord(out, options.outFile);
  }
  if (options.verifyUpo && !batch) {
    AppendWord(out, "--verify-upo");
    AppendWord(out, "--in-file");
    AppendWord(out, options.inFile);
  }
  AppendOutcomeOptions(out, options);
  return out;
}

std::string folderResumeCommand(const Options& options) {
  std::string out;
  AppendWord(out, options.program);
  AppendService(out, options);
  AppendWord(out, "--upload-invoices");
  AppendWord(out, "--in-dir");
  AppendWord(out, options.inDir);
  if (!options.schemaFile.empty()) {
    AppendWord(out, "--schema");
    AppendWord(out, options.schemaFile);
  }
  AppendOutcomeOptions(out, options);
  return out;
}

void printResumeLines(Output& out, std::string_view command) {
  out.Line(kResumeIntro);
  out.Line(command);
  out.Report().Set("resume_command", std::string(command));
}

void armResumeText(Output& out, std::string_view command, bool midLine) {
  if (out.Report().Active()) {
    out.Report().SetOnInterrupt("resume_command", std::string(command));
    return;
  }
  std::string text = midLine ? "\n" : "";
  text += kResumeIntro;
  text += '\n';
  text += command;
  text += '\n';
  SetInterruptNotice(text);
}

void disarmResumeNotice(Output& out) {
  if (out.Report().Active()) {
    out.Report().ClearOnInterrupt();
  } else {
    ClearInterruptNotice();
  }
}

void armResumeNotice(const Options& options, Output& out, std::string_view uploadId, bool batch,
                     bool midLine) {
  armResumeText(out, resumeCommand(options, uploadId, batch), midLine);
}

Result<std::string> startUpload(const Options& options, Output& out, bool batch,
                                AtomicFile* upoFile) {
  if (Status opened = openUpoFile(options, upoFile); !opened.has_value()) {
    return opened.error();
  }
  Result<std::string> uploadId = newUUID();
  if (!uploadId.has_value()) {
    return uploadId.error();
  }
  out.Msg("Upload id:    {}", *uploadId);
  out.Report().Set("upload_id", *uploadId);
  out.Report().Set("batch", batch);
  armResumeNotice(options, out, *uploadId, batch, false);
  return uploadId;
}

Status acceptUpload(const Options& options, Output& out, QuorvelClient& service,
                    const std::string& uploadId, bool batch, const Result<bool>& accepted,
                    AtomicFile* upoFile, const std::string* sent) {
  if (!accepted.has_value()) {
    disarmResumeNotice(out);
    if (mayHaveReachedService(accepted.error())) {
      printResume(options, out, uploadId, batch);
    }
    return accepted.error();
  }
  if (!*accepted) {
    return Fail("upload not accepted by the service");
  }
  return finishUpload(options, out, service, uploadId, batch, upoFile, defaultWaitHooks(out), sent);
}

Status finishUpload(const Options& options, Output& out, QuorvelClient& service,
                    const std::string& uploadId, bool batch, AtomicFile* upoFile,
                    const WaitHooks& hooks, const std::string* sent) {
  if (batch) {
    return waitAndReport(
        options, out, uploadId, batch, upoFile, hooks,
        [&] { return service.BoxUploadBatchStatus(uploadId); }, nullptr);
  }
  return waitAndReport(
      options, out, uploadId, batch, upoFile, hooks,
      [&] { return service.BoxUploadInvoiceStatus(uploadId); }, sent);
}

}  // namespace quorvel::cli
