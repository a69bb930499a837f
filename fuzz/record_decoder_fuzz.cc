// Every answer record read from hostile JSON. The first byte picks the record.
// A record that decodes must write JSON that decodes again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/model_box_download_invoices_response.h"
#include "client/model_box_upload_batch_response.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "client/model_error_result.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace {

template <class R>
void Check(std::string_view json) {
  R record;
  if (!record.UnmarshalJSON(json)) {
    return;
  }
  quorvel::Result<std::string> written = record.MarshalJSON();
  if (!written) {
    return;  // a time or number the wire cannot carry
  }
  R again;
  if (!again.UnmarshalJSON(*written)) {
    std::abort();
  }
  quorvel::Result<std::string> rewritten = again.MarshalJSON();
  if (!rewritten || *rewritten != *written) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view json(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      Check<quorvel::ErrorResult>(json);
      break;
    case 1:
      Check<quorvel::BoxUploadInvoiceStatusResponse>(json);
      break;
    case 2:
      Check<quorvel::BoxUploadBatchStatusResponse>(json);
      break;
    case 3:
      Check<quorvel::KsefInvoiceMetadataResponse>(json);
      break;
    case 4:
      Check<quorvel::BoxUploadInvoiceResponse>(json);
      break;
    case 5:
      Check<quorvel::BoxUploadBatchResponse>(json);
      break;
    default:
      Check<quorvel::BoxDownloadInvoicesResponse>(json);
      break;
  }
  return 0;
}
