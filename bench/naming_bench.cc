// Reading the invoice number and building the new file names of a package.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_data.h"
#include "cli/export/metadata_reader.h"
#include "cli/files/file_naming.h"
#include "cli/package/invoice_xml.h"
#include "cli/text/case_fold.h"

namespace quorvel::cli {
namespace {

// An invoice of about 4 KB, its number past the parties.
std::string FourKilobyteInvoice() {
  // Tries invoices from index 0 and takes the first whose XML has 3800 to 4300 bytes. There is no
  // upper limit, so the generator must yield an invoice of that size for the loop to end.
  for (size_t i = 0;; ++i) {
    std::string xml = bench::InvoiceXml(bench::MakeInvoice(i));
    if (xml.size() >= 3800 && xml.size() <= 4300) {
      return xml;
    }
  }
}

void BM_NumberFromXmlInMemory(benchmark::State& state) {
  const std::string xml = FourKilobyteInvoice();
  for (auto _ : state) {
    // Parses text already in memory. The file benchmark below uses the same invoice, so the
    // difference between the two is the cost of reading the file.
    Result<std::string> number = numberFromXML(xml);
    if (!number) {
      state.SkipWithError(number.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(*number);
  }
  // The rate is based on the whole text, whether or not the reader has to go through all of it to
  // find the number.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_NumberFromXmlInMemory);

void BM_NumberFromXmlFile(benchmark::State& state) {
  const std::string xml = FourKilobyteInvoice();
  const std::string path =
      (std::filesystem::temp_directory_path() / "quorvel_bench_invoice.xml").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // timing starts.
  std::ofstream(path, std::ios::binary) << xml;
  for (auto _ : state) {
    Result<std::string> number = getNumberFromXML(path);
    if (!number) {
      state.SkipWithError(number.error().message.c_str());
      // Leaves the loop instead of the function, so that the file is still removed below.
      break;
    }
    benchmark::DoNotOptimize(*number);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_NumberFromXmlFile);

// Records of the generator's first invoices, in order. The name benchmarks call it before their
// timed loop, so generating the data costs them nothing.
std::vector<Invoice> Records(size_t count) {
  std::vector<Invoice> records;
  for (size_t i = 0; i < count; ++i) {
    records.push_back(bench::PackageRecord(bench::MakeInvoice(i)));
  }
  return records;
}

void BM_NewFileNameSellerNum(benchmark::State& state) {
  const std::vector<Invoice> records = Records(200);
  for (auto _ : state) {
    for (const Invoice& record : records) {
      // The pattern takes in date parts, the seller and the invoice number, so one call covers the
      // whole path from record to file name.
      Result<std::string> name = newFileName("yyyy-mm-seller-num", "xml", record);
      benchmark::DoNotOptimize(name);
    }
  }
  // Items are names, 200 per iteration, so the reported rate is names per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_NewFileNameSellerNum);

void BM_ShortCompany(benchmark::State& state) {
  const std::vector<Invoice> records = Records(200);
  for (auto _ : state) {
    for (const Invoice& record : records) {
      benchmark::DoNotOptimize(shortCompany("seller", record.Seller.Name));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_ShortCompany);

void BM_CleanSeparators(benchmark::State& state) {
  const std::vector<Invoice> records = Records(200);
  for (auto _ : state) {
    for (const Invoice& record : records) {
      benchmark::DoNotOptimize(cleanSeparators(record.Buyer.Name));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_CleanSeparators);

void BM_SanitizeFileName(benchmark::State& state) {
  const std::vector<Invoice> records = Records(200);
  std::vector<std::string> names;
  for (const Invoice& record : records) {
    // The names are joined beforehand, so only the cleaning is timed. The seller's name and
    // invoice number go in raw, with whatever characters the generator gave them.
    names.push_back("2026-03-" + record.Seller.Name + "-" + record.InvoiceNumber + ".xml");
  }
  for (auto _ : state) {
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(sanitizeFileName(name));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_SanitizeFileName);

void BM_LoadPackageMetadata(benchmark::State& state) {
  // The argument is the number of invoices in the metadata, 2000 as registered below. A failure
  // here returns before any file exists, so there is nothing to remove.
  Result<std::string> json = bench::PackageMetadataJson(static_cast<size_t>(state.range(0)));
  if (!json) {
    state.SkipWithError(json.error().message.c_str());
    return;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / "quorvel_bench_metadata.json").string();
  std::ofstream(path, std::ios::binary) << *json;
  for (auto _ : state) {
    Result<std::map<std::string, Invoice>> invoices = loadMetadata(path);
    if (!invoices) {
      state.SkipWithError(invoices.error().message.c_str());
      // Breaks instead of returning, so the metadata file is removed after a failed load too.
      break;
    }
    benchmark::DoNotOptimize(invoices);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json->size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadPackageMetadata)->Arg(2000)->Unit(benchmark::kMillisecond);

// Every invoice of a package wanting one name (one seller, one invoice
// number): each gets the next free suffix.
void BM_NamesThatCollide(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  // Reports no name as taken elsewhere, so every collision comes from names handed out earlier in
  // the same run.
  const auto held = [](const std::string&) { return false; };
  for (auto _ : state) {
    // Made anew for each iteration; otherwise later iterations would start with all the earlier
    // suffixes in use. With 32000 files, a search starting again from the first suffix for every
    // file would make about 512 million tries (32000 × 31999 / 2), so this benchmark shows at once
    // if giving names becomes quadratic.
    UniqueNames names;
    for (int i = 0; i < files; ++i) {
      benchmark::DoNotOptimize(names.GiveFree("abc-FV_1_2026.xml", held));
    }
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_NamesThatCollide)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel::cli
