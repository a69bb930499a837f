// Decoding a full metadata page and encoding request bodies.
#include <benchmark/benchmark.h>

#include <string>

#include "client/model_box_upload_invoice_request.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_metadata_response.h"

namespace quorvel {
namespace {

// A page as the service sends it: 200 invoices, Polish names, amounts with
// cents, times with offsets and fractions.
std::string MetadataPage(int invoices) {
  // The JSON is written by hand, so the decoder's input does not depend on the library's own
  // encoder.
  std::string page = R"({"hasMore":true,"isTruncated":false,"invoices":[)";
  for (int i = 0; i < invoices; ++i) {
    const std::string n = std::to_string(i);
    // The comma goes before each entry but the first, so none trails before the closing bracket.
    if (i > 0) {
      page += ',';
    }
    page += R"({"invoiceType":"VAT","invoiceNumber":"FV/)" + n + R"(/03/2026",)";
    // Starting at 100000 keeps the inserted part at six digits: i = 7 gives
    // 5265877635-20260301-0100100007A1-7F.
    page += R"("ksefNumber":"5265877635-20260301-0100)" + std::to_string(100000 + i) + R"(A1-7F",)";
    page += R"("issueDate":"2026-03-01",)";
    page += R"("seller":{"identifier":"5265877635","name":"Przedsiębiorstwo Handlowo-Usługowe )"
            R"(Żółw Sp. z o.o.","address":"ul. Długa 12/3, 00-238 Warszawa"},)";
    page += R"("buyer":{"identifier":"7010012345","name":"Kowalski i Wspólnicy Sp.k."},)";
    // The three amounts agree: for i = 7, 1007.25 net plus 237.06 VAT is 1244.31 gross.
    page += R"("currency":"PLN","netAmount":)" + std::to_string(1000 + i) + R"(.25,)";
    page += R"("vatAmount":)" + std::to_string(230 + i) + R"(.06,"grossAmount":)" +
            std::to_string(1230 + 2 * i) + R"(.31,)";
    // The seconds run from 10 to 59 and start again at i = 50, so they stay valid and two digits
    // long.
    page += R"("acquisitionDate":"2026-03-01T10:15:)" + std::to_string(10 + i % 50) +
            R"(.123456+01:00","permanentStorageDate":"2026-03-01T09:15:00.5Z",)";
    page += R"("invoicingMode":"online"})";
  }
  page += "]}";
  return page;
}

void BM_DecodeMetadataPage(benchmark::State& state) {
  const std::string page = MetadataPage(200);
  for (auto _ : state) {
    // A new response per iteration, so no decode can reuse what the one before filled in.
    KsefInvoiceMetadataResponse response;
    Status status = response.UnmarshalJSON(page);
    if (!status) {
      state.SkipWithError(status.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_DecodeMetadataPage);

// The request is built once outside the loop, so MarshalJSON is timed without the construction.
void BM_EncodeMetadataRequest(benchmark::State& state) {
  const auto from = Timestamp::FromCivil(CivilTime{2026, 3, 1, 0, 0, 0, 0}, 3600);
  const auto to = Timestamp::FromCivil(CivilTime{2026, 3, 31, 23, 59, 59, 0}, 7200);
  const auto request = NewKsefInvoiceMetadataRequest(
      "Subject2", NewKsefInvoiceQueryStartRange(from, to), 3, 200, true);
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = request.MarshalJSON();
    // A failed encoding adds 0, so the rate reflects text really produced.
    bytes += text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeMetadataRequest);

// An upload body: the escaping loop over a 64 KiB base64 invoice.
void BM_EncodeInvoiceUpload(benchmark::State& state) {
  std::string data;
  // The piece is 64 characters long, so 1024 appends give exactly 65,536. Its length is a multiple
  // of four, without padding, so the joined text is still valid base64.
  for (size_t i = 0; data.size() < (64u << 10); ++i) {
    data += "PD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0iVVRGLTgiPz4KPEZha3R1cmEg";
  }
  auto request =
      NewBoxUploadInvoiceRequest("1b4e28ba-2d11-4c2b-9f6e-0e9b7c1a2f3d", false, false, data);
  request.SetUpo(true);
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = request.MarshalJSON();
    bytes += text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeInvoiceUpload);

}  // namespace
}  // namespace quorvel
