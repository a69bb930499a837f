#ifndef QUORVEL_BENCH_BENCH_DATA_H_
#define QUORVEL_BENCH_BENCH_DATA_H_

// Deterministic test data at scale for the benchmarks: invoice metadata as
// the service pages it, FA(3)-style invoice documents, and invoice packages.
// The same index always gives the same invoice, so the server, the baseline
// configurations and the micro-benchmarks all see the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/export/metadata.h"
#include "client/result.h"

namespace quorvel::bench {

struct BenchParty {
  std::string nip;
  std::string name;
  std::string street;  // "ul. Długa 12/3"
  std::string city;    // "00-238 Warszawa"
};

struct BenchLine {
  std::string name;
  std::string unit;
  int quantity = 1;
  int64_t unitPriceCents = 0;
  int vatRate = 23;  // percent
};

struct BenchInvoice {
  std::string ksefNumber;
  std::string invoiceNumber;
  std::string issueDate;  // yyyy-mm-dd
  BenchParty seller;
  BenchParty buyer;
  std::string currency;  // PLN or EUR
  int64_t netCents = 0;
  int64_t vatCents = 0;
  int64_t grossCents = 0;
  std::string acquisitionDate;       // RFC 3339 with fraction and offset
  std::string permanentStorageDate;  // RFC 3339 with fraction and offset
  std::string invoicingMode;         // "online" or "offline"
  std::vector<BenchLine> lines;
};

/// Invoice number `index` of the data set.
BenchInvoice MakeInvoice(size_t index);

/// One metadata entry as the service writes it, with the keys the program
/// does not read as well.
void AppendMetadataEntry(std::string* out, const BenchInvoice& invoice);

/// The answer for page `page` of `pageSize` entries out of `total`.
std::string MetadataPage(size_t total, size_t page, size_t pageSize);

/// Every page of `total` entries, `pageSize` each (at least one page).
std::vector<std::string> MetadataPages(size_t total, size_t pageSize);

/// The metadata query for page `page`, as the program sends it.
std::string MetadataRequestBody(size_t page, size_t pageSize);

/// The invoice document, 3–5 KB of XML with its number in P_2.
std::string InvoiceXml(const BenchInvoice& invoice);

/// The program's own record of the invoice, as a package lists it.
cli::Invoice PackageRecord(const BenchInvoice& invoice);

/// `_metadata.json` of a package of the first `count` invoices.
Result<std::string> PackageMetadataJson(size_t count);

/// `_metadata.json` of a package of the invoices `indices`, in that order.
Result<std::string> PackageMetadataJson(const std::vector<size_t>& indices);

/// A deflated ZIP package: `_metadata.json`, then `<KSeF number>.xml` for
/// each of the first `count` invoices.
Result<std::string> BuildPackage(size_t count);

/// The same for the invoices `indices`, in that order.
Result<std::string> BuildPackage(const std::vector<size_t>& indices);

/// The rendering request of one invoice, as the program sends it.
std::string RenderRequestBody(const BenchInvoice& invoice, const std::string& format,
                              const std::string& lang);

/// A small valid PDF, the answer to every rendering request.
const std::string& SmallPdf();

/// The body of an invoice upload request with `xml`, as the program sends it.
std::string UploadRequestBody(const std::string& uploadId, const std::string& xml);

/// The status answer of an accepted upload of `xml`, its UPO carrying the
/// invoice's seller NIP, number, issue date and SHA-256 digest.
std::string UploadStatusAnswer(const std::string& uploadId, const std::string& xml);

/// One invoice of many lines, its XML just under `atMost` bytes.
std::string LargeInvoiceXml(size_t atMost);

}  // namespace quorvel::bench

#endif  // QUORVEL_BENCH_BENCH_DATA_H_
