/*
 * Takes in single invoices and ZIP batches and answers the status queries about them. Both upload
 * handlers check the request, run each document through TakeIn, and store the outcomes in an
 * UploadJob under the client's upload id and kind. The upload answer only says that the job was
 * taken; whether KSeF accepted an invoice, its KSeF number and the UPO come later from
 * UploadStatus, which turns the stored outcomes into the client's response models.
 */
#include <algorithm>

#include "client/model_box_upload_batch_request.h"
#include "client/model_box_upload_batch_response.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_request.h"
#include "client/model_box_upload_invoice_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "handler_support.h"
#include "sandbox.h"
#include "zip_archive.h"

namespace quorvel::sandbox {
namespace {

// Optional fields are set only when the outcome has a value for them, so a rejected invoice goes
// out with a status and ordinal but no KSeF number or dates.
InvoiceInfo InfoOf(const IntakeOutcome& outcome, int32_t ordinal) {
  StatusInfo status;
  status.SetCode(outcome.code);
  status.SetDescription(outcome.description);
  if (!outcome.details.empty()) {
    status.SetDetails(outcome.details);
  }
  InvoiceInfo info;
  info.SetStatus(std::move(status));
  info.SetOrdinal(ordinal);
  if (!outcome.invoice_number.empty()) {
    info.SetInvoiceNumber(outcome.invoice_number);
  }
  if (outcome.accepted) {
    info.SetKsefNumber(outcome.accepted->ksef_number);
    info.SetAcquisitionDate(outcome.accepted->acquisition);
    info.SetPermanentStorageDate(outcome.accepted->permanent_storage);
    info.SetInvoicingMode(outcome.accepted->invoicing_mode);
  }
  return info;
}

template <class R>
ApiResponse Marshalled(const R& record) {
  // A record that cannot be written as JSON becomes a 500 answer carrying the writer's message, so
  // handlers can return this result directly.
  auto json = record.MarshalJSON();
  if (!json) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny", json.error().message);
  }
  return JsonAnswer(std::move(*json));
}

ApiResponse Taken(bool result) {
  BoxUploadInvoiceResponse response;
  response.SetResult(result);
  return Marshalled(response);
}

}  // namespace

// The checks run before any state changes: a request with an unreadable body, a blank upload id or
// undecodable invoice data is answered without being counted or stored.
ApiResponse Sandbox::UploadInvoice(Environment& env, const ApiRequest& request) {
  BoxUploadInvoiceRequest body;
  ApiResponse error;
  if (!ReadBody(request.body, &body, &error)) {
    return error;
  }
  if (IsBlank(body.GetUploadId())) {
    return BadRequest("Brak identyfikatora wysyłki (uploadId)");
  }
  std::string xml;
  if (!DecodeField("invoiceData", body.GetInvoiceData(), &xml, &error)) {
    return error;
  }
  // One reading of the clock serves both the session id and the intake, so they agree on the time.
  const Timestamp now = clock_();
  UploadJob job;
  job.want_upo = body.GetUpo();
  job.polls_left = config_.pending_polls;
  // Counts single uploads that got past the checks, across environments and starting at 1; batches
  // do not count. The number is spent even if AddUpload then refuses the job, which shifts the
  // numbers that slow_uploads and wrong_digest_uploads refer to.
  const int64_t ordinal = ++invoice_uploads_;
  const auto chosen = [&](const std::vector<int64_t>& list) {
    return std::find(list.begin(), list.end(), ordinal) != list.end();
  };
  // Replaces the usual number of pending polls rather than adding to it.
  if (chosen(config_.slow_uploads)) {
    job.polls_left = config_.slow_polls;
  }
  job.wrong_digest = chosen(config_.wrong_digest_uploads);
  job.session_id = NewSessionId(now);
  // A rejected invoice is stored too: the upload still answers true, and the client learns of the
  // rejection from the status query.
  job.invoices.push_back(TakeIn(std::move(xml), now, Random()));
  if (auto refused =
          NotAdded(env.AddUpload(UploadKind::kInvoice, body.GetUploadId(), std::move(job)),
                   body.GetUploadId())) {
    return *refused;
  }
  return Taken(true);
}

ApiResponse Sandbox::UploadBatch(Environment& env, const ApiRequest& request) {
  if (!request.multipart) {
    return BadRequest("Oczekiwano formularza multipart/form-data z częściami request i file");
  }
  // Both parts are looked up first, but a missing file is reported only after the request part has
  // been found and checked.
  const auto request_part = request.parts.find("request");
  const auto file_part = request.parts.find("file");
  if (request_part == request.parts.end()) {
    return BadRequest("Brak części request");
  }
  BoxUploadBatchRequest body;
  ApiResponse error;
  if (!ReadBody(request_part->second, &body, &error)) {
    return error;
  }
  if (IsBlank(body.GetUploadId())) {
    return BadRequest("Brak identyfikatora wysyłki (uploadId)");
  }
  if (body.GetInvoiceVersion().value() != KsefInvoiceVersion::kV2 &&
      body.GetInvoiceVersion().value() != KsefInvoiceVersion::kV3) {
    return BadRequest("Nieobsługiwana wersja faktur (invoiceVersion)");
  }
  if (file_part == request.parts.end() || file_part->second.empty()) {
    return BadRequest("Brak części file z archiwum ZIP");
  }
  // Only an archive that cannot be read as a whole refuses the batch. Trouble with one entry comes
  // back in that entry's `error` and is handled in the loop.
  auto entries = ReadZip(file_part->second);
  if (!entries) {
    return BadRequest("Część file nie jest poprawnym archiwum ZIP: " + entries.error().message);
  }
  const Timestamp now = clock_();
  UploadJob job;
  job.want_upo = body.GetUpo();
  job.polls_left = config_.pending_polls;
  job.session_id = NewSessionId(now);
  for (ZipEntry& entry : *entries) {
    IntakeOutcome outcome;
    // An unreadable entry becomes a rejected outcome instead of being skipped, so the other
    // invoices go ahead and each file entry keeps its place in the list.
    if (!entry.error.empty()) {
      outcome.code = kRejected;
      outcome.description = "Błąd weryfikacji semantyki dokumentu faktury";
      outcome.details = "Nie można odczytać pliku z archiwum: " + entry.error;
    } else {
      outcome = TakeIn(std::move(entry.data), now, Random());
    }
    // The details name the file, since one batch answer covers many.
    if (!outcome.details.empty()) {
      outcome.details = entry.name + ": " + outcome.details;
    }
    job.invoices.push_back(std::move(outcome));
  }
  if (auto refused = NotAdded(env.AddUpload(UploadKind::kBatch, body.GetUploadId(), std::move(job)),
                              body.GetUploadId())) {
    return *refused;
  }
  BoxUploadBatchResponse response;
  response.SetResult(true);
  return Marshalled(response);
}

ApiResponse Sandbox::UploadStatus(Environment& env, UploadKind kind, const std::string& id) {
  UploadJob job;
  // Only kReady goes on to use `job`; the other two states answer at once.
  switch (env.PollUpload(kind, id, &job)) {
    case JobState::kUnknown:
      return ErrorAnswer(404, 404, "Nie znaleziono", "Nieznany identyfikator wysyłki: " + id);
    case JobState::kPending:
      return ErrorAnswer(425, 150, "Przetwarzanie w toku",
                         "KSeF nie zakończył jeszcze przetwarzania; zapytaj ponownie później");
    case JobState::kReady:
      break;
  }
  // A UPO is sent only if the upload asked for one and the job has one; otherwise the field stays
  // unset.
  const bool with_upo = job.want_upo && !job.upo.empty();
  if (kind == UploadKind::kInvoice) {
    BoxUploadInvoiceStatusResponse response;
    response.SetUploadId(id);
    response.SetInvoiceInfo(job.invoices.empty() ? InvoiceInfo() : InfoOf(job.invoices[0], 1));
    response.SetSessionId(job.session_id);
    if (with_upo) {
      response.SetUpo(Base64Encode(job.upo));
    }
    return Marshalled(response);
  }
  BoxUploadBatchStatusResponse response;
  response.SetUploadId(id);
  std::vector<InvoiceInfo> infos;
  for (size_t i = 0; i < job.invoices.size(); ++i) {
    // Ordinals start at 1 and follow the order of the archive's entries: index 0 is reported as
    // invoice 1.
    infos.push_back(InfoOf(job.invoices[i], static_cast<int32_t>(i + 1)));
  }
  response.SetInvoiceInfo(std::move(infos));
  response.SetSessionId(job.session_id);
  if (with_upo) {
    response.SetUpo(Base64Encode(job.upo));
  }
  return Marshalled(response);
}

}  // namespace quorvel::sandbox
