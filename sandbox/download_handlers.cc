/*
 * Answers three calls on one environment: a page of invoice metadata, an order for an invoice
 * package, and the collection of that package. The first two check the body, subject type and date
 * range, call AddArrivals and then select from the environment. An order stores its selection as a
 * job under the client's download id, so later invoices do not change the package. Collection
 * polls that job and zips its invoices once it is ready.
 */
#include <algorithm>

#include "client/model_box_download_invoices_request.h"
#include "client/model_box_download_invoices_response.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "handler_support.h"
#include "metadata_page.h"
#include "package.h"
#include "sandbox.h"

namespace quorvel::sandbox {
namespace {

constexpr int32_t kMaxPageSize = 1000;

bool CheckSubject(const std::string& subject_type, ApiResponse* error) {
  if (!IsSubjectType(subject_type)) {
    *error = BadRequest("Nieznany typ podmiotu (subjectType): " + subject_type);
    return false;
  }
  return true;
}

}  // namespace

ApiResponse Sandbox::Metadata(Environment& env, const ApiRequest& request) {
  KsefInvoiceMetadataRequest body;
  ApiResponse error;
  // The order matters: the later checks read fields that ReadBody fills, and || stops at the first
  // failure, whose 400 is then in `error`.
  if (!ReadBody(request.body, &body, &error) || !CheckSubject(body.GetSubjectType(), &error) ||
      !CheckRange(body.GetRange().GetFrom(), body.GetRange().GetTo(), &error)) {
    return error;
  }
  if (body.GetPageOffset() < 0) {
    return BadRequest("Numer strony (pageOffset) nie może być ujemny");
  }
  if (body.GetPageSize() < 1 || body.GetPageSize() > kMaxPageSize) {
    return BadRequest("Rozmiar strony (pageSize) musi mieścić się w zakresie od 1 do " +
                      std::to_string(kMaxPageSize));
  }
  AddArrivals(env, clock_());
  std::vector<StoredInvoice> selected =
      env.Select(body.GetSubjectType(), body.GetRange().GetFrom(), body.GetRange().GetTo());
  // Select returns oldest first. The whole selection is turned round before slicing, so the first
  // page of a descending list starts with the newest invoice; turning a slice would only reorder
  // that page.
  if (!body.GetSortAsc()) {
    std::reverse(selected.begin(), selected.end());
  }
  const PageSlice slice =
      SlicePage(selected.size(), body.GetPageOffset(), body.GetPageSize(), config_.truncate_after);
  std::vector<KsefInvoiceMetadata> invoices;
  invoices.reserve(slice.end - slice.begin);
  for (size_t i = slice.begin; i < slice.end; ++i) {
    invoices.push_back(MetadataOf(selected[i]));
  }
  KsefInvoiceMetadataResponse response;
  response.SetHasMore(slice.has_more);
  response.SetIsTruncated(slice.is_truncated);
  response.SetPermanentStorageDate(clock_());
  response.SetInvoices(std::move(invoices));
  auto json = response.MarshalJSON();
  if (!json) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny", json.error().message);
  }
  return JsonAnswer(std::move(*json));
}

ApiResponse Sandbox::RequestPackage(Environment& env, const ApiRequest& request) {
  BoxDownloadInvoicesRequest body;
  ApiResponse error;
  if (!ReadBody(request.body, &body, &error) || !CheckSubject(body.GetSubjectType(), &error) ||
      !CheckRange(body.GetRange().GetFrom(), body.GetRange().GetTo(), &error)) {
    return error;
  }
  if (IsBlank(body.GetDownloadId())) {
    return BadRequest("Brak identyfikatora pobierania (downloadId)");
  }
  DownloadJob job;
  // With pending_polls at 2, the first two PackageResult calls answer 425 and the third gets the
  // package.
  job.polls_left = config_.pending_polls;
  AddArrivals(env, clock_());
  job.invoices =
      env.Select(body.GetSubjectType(), body.GetRange().GetFrom(), body.GetRange().GetTo());
  if (config_.hold_back > 0) {
    // Listed already, but not yet in a package.
    const int64_t youngest = clock_().unix_seconds - config_.hold_back;
    // With the clock at 1000 and hold_back at 60, `youngest` is 940: an invoice acquired at 940
    // stays in the job, one from 941 is dropped.
    std::erase_if(job.invoices, [&](const StoredInvoice& invoice) {
      return invoice.acquisition.unix_seconds > youngest;
    });
  }
  // A taken id becomes a 409 and a full environment a 503; an empty optional means that the job
  // was recorded.
  if (auto refused =
          NotAdded(env.AddDownload(body.GetDownloadId(), std::move(job)), body.GetDownloadId())) {
    return *refused;
  }
  BoxDownloadInvoicesResponse response;
  response.SetResult(true);
  auto json = response.MarshalJSON();
  return json ? JsonAnswer(std::move(*json))
              : ErrorAnswer(500, 500, "Błąd wewnętrzny", json.error().message);
}

ApiResponse Sandbox::PackageResult(Environment& env, const std::string& id) {
  DownloadJob job;
  switch (env.PollDownload(id, &job)) {
    case JobState::kUnknown:
      return ErrorAnswer(404, 404, "Nie znaleziono", "Nieznany identyfikator pobierania: " + id);
    case JobState::kPending:
      return ErrorAnswer(425, 150, "Przetwarzanie w toku",
                         "Paczka faktur jest jeszcze przygotowywana; zapytaj ponownie później");
    case JobState::kReady:
      break;
  }
  // Built anew from the job's copy on each ready call; the job stays recorded, so the package can
  // be fetched again.
  auto package = BuildPackage(job.invoices);
  if (!package) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny", package.error().message);
  }
  return {200, "application/zip", std::move(*package)};
}

}  // namespace quorvel::sandbox
