// Hostile packages and invoices beyond the unit tests of the extractor and
// the invoice reader: XML that points outside itself, huge entry counts, a
// size that lies, and package metadata whose KSeF numbers climb out of the
// output directory in a real run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/package/invoice_xml.h"
#include "cli/package/unzip.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/raw_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A package of `count` stored (not compressed) entries of `size` zero bytes,
// written field by field: the archive is as large as what it holds.
std::string StoredZip(int count, uint32_t size) {
  const auto put = [](std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  const std::string zeros(size, '\0');
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size())));
  std::string out;
  std::string directory;
  for (int i = 0; i < count; ++i) {
    const std::string name = "part" + std::to_string(i) + ".bin";
    const auto offset = static_cast<uint32_t>(out.size());
    for (std::string* record : {&out, &directory}) {
      const bool central = record == &directory;
      put(*record, central ? 0x02014b50 : 0x04034b50, 4);
      if (central) {
        put(*record, 0x0314, 2);  // made on Unix
      }
      put(*record, 10, 2);  // version needed
      put(*record, 0, 2);   // flags
      put(*record, 0, 2);   // stored
      put(*record, 0, 4);   // time and date
      put(*record, crc, 4);
      put(*record, size, 4);
      put(*record, size, 4);
      put(*record, static_cast<uint32_t>(name.size()), 2);
      put(*record, 0, 2);  // extra field
      if (central) {
        put(*record, 0, 2);  // comment
        put(*record, 0, 4);  // disk, internal attributes
        put(*record, 0100644u << 16, 4);
        put(*record, offset, 4);
      }
      *record += name;
    }
    out += zeros;
  }
  const auto start = static_cast<uint32_t>(out.size());
  out += directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, static_cast<uint32_t>(count), 2);
  put(out, static_cast<uint32_t>(count), 2);
  put(out, static_cast<uint32_t>(directory.size()), 4);
  put(out, start, 4);
  put(out, 0, 2);
  return out;
}

class HostilePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Make("out");
    dir_.Make("tmp");
    dir_.Write("sentinel.txt", "keep");
  }
  void TearDown() override {
    EXPECT_EQ(ReadFile(dir_ / "sentinel.txt"), "keep");
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"out", "sentinel.txt", "tmp"}))
        << "something appeared beside the output directory";
  }

  TempDir dir_;
};

// Nothing an invoice names outside itself is read or contacted: not a local
// file, not a loopback server, not an external DTD or an XInclude.
TEST_F(HostilePackageTest, InvoiceXmlReachesNothingOutside) {
  RawServer listener([](const std::string&) {
    return RawAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nLEAKED", false, false};
  });
  const std::string secret = (dir_ / "sentinel.txt").string();
  const std::string url = listener.BaseURL() + "/x";
  const std::string cases[] = {
      "<!DOCTYPE a SYSTEM \"" + url + "\"><a><P_2>x</P_2></a>",
      "<!DOCTYPE a SYSTEM \"file://" + secret + "\"><a><P_2>x</P_2></a>",
      "<!DOCTYPE a PUBLIC \"-//x//y\" \"" + url + "\"><a><P_2>x</P_2></a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a><P_2>&e;</P_2></a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a><P_2>x</P_2></a>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><P_2><xi:include href=\"" + url +
          "\" parse=\"text\"/></P_2></a>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><P_2><xi:include href=\"file://" + secret +
          "\" parse=\"text\"/></P_2></a>",
      "<?xml-stylesheet href=\"" + url + "\"?><a xsi:schemaLocation=\"urn:x " + url +
          "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><P_2>x</P_2></a>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    Result<std::string> number = cli::numberFromXML(xml);
    if (number) {
      EXPECT_EQ(number->find("LEAKED"), std::string::npos);
      EXPECT_EQ(number->find("keep"), std::string::npos);
    }
  }
  EXPECT_EQ(listener.Requests().size(), 0u) << "the invoice reader went on the network";
}

TEST_F(HostilePackageTest, MalformedTextAndUnknownEncodingsAreErrors) {
  const std::string cases[] = {
      "<a><P_2>\xC3\x28</P_2></a>",              // broken two-byte sequence
      "<a><P_2>\xED\xA0\x80</P_2></a>",          // a surrogate
      "<a><P_2>\xF8\x88\x80\x80\x80</P_2></a>",  // five bytes
      "<a><P_2>\xC0\xAF</P_2></a>",              // overlong slash
      "<?xml version=\"1.0\" encoding=\"EBCDIC-XX\"?><a><P_2>x</P_2></a>",
      "<?xml version=\"1.0\" encoding=\"../../etc/passwd\"?><a><P_2>x</P_2></a>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(cli::numberFromXML(xml));
  }
}

TEST_F(HostilePackageTest, SixtyThousandTinyEntries) {
  ZipEntries entries;
  for (int i = 0; i < 60'000; ++i) {
    entries.emplace_back("e/" + std::to_string(i), std::to_string(i));
  }
  ASSERT_TRUE(cli::unzip(MakeZip(entries), (dir_ / "out").string()));
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "out" / "e")) {
    ++count;
    EXPECT_EQ(ReadFile(entry.path()), entry.path().filename().string());
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  EXPECT_EQ(count, 60'000u);
}

// An entry that inflates to far more than its directory record admits: the
// extractor reads by the stream, stops at the declared size and reports it,
// and the file does not appear.
TEST_F(HostilePackageTest, EntryLargerThanItsDeclaredSize) {
  std::string bytes = MakeZip({{"a.txt", std::string(1 << 20, 'a')}, {"b.txt", "b"}});
  // Shrink the declared uncompressed size of a.txt, the first entry, in its
  // local header and its central directory record: 1 MiB becomes 16 bytes.
  const std::string small("\x10\x00\x00\x00", 4);
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  bytes.replace(22, 4, small);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes.replace(central + 24, 4, small);
  auto done = cli::unzip(bytes, (dir_ / "out").string());
  EXPECT_FALSE(done);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "a.txt"));
}

// A package larger than all the memory the program may use: it is extracted
// from the file it arrived in, a chunk at a time, never held whole, and its
// temporary file is gone afterwards.
TEST_F(HostilePackageTest, PackageLargerThanTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
  constexpr rlim_t kLimit = rlim_t{96} << 20;
  constexpr int kParts = 2;
  constexpr uint32_t kPartSize = uint32_t{56} << 20;
  FakeService service;
  service.On("POST", "/api/box/download/invoices", FakeService::Json(200, R"({"result":true})"));
  service.On("GET", "/api/box/download/invoices/",
             FakeService::Document("application/zip", StoredZip(kParts, kPartSize)));
  CliSetup limited;
  limited.env = {{"QUORVEL_SERVICE_URL", service.BaseURL()},
                 {"TMPDIR", (dir_ / "tmp").string()},
                 {"TZ", "Europe/Warsaw"}};
  limited.addressSpace = kLimit;
  const RunResult result =
      StartCli({"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from",
                "2026-03-01", "--range-to", "2026-03-31", "--out-dir", (dir_ / "out").string()},
               limited)
          .Wait();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.ends_with("Invoices downloaded, unzipping\nInvoices saved to:    " +
                                   (dir_ / "out").string() + "\nDone\n"))
      << result.out;
  for (int i = 0; i < kParts; ++i) {
    EXPECT_EQ(fs::file_size(dir_ / "out" / ("part" + std::to_string(i) + ".bin")), kPartSize);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// An invoice larger than the program reads into memory (16 MiB) ends the run
// with one line naming it; it is saved whole under its own name, after the
// invoices before it.
TEST_F(HostilePackageTest, InvoiceLargerThanTheInMemoryLimit) {
  const std::string large =
      "<a><P_2>FV/2</P_2>" + std::string((size_t{16} << 20) - 17, ' ') + "</a>";
  nlohmann::json invoices = nlohmann::json::array();
  for (const char* ksef : {"K1", "K2"}) {
    invoices.push_back({{"issueDate", "2026-03-05"},
                        {"ksefNumber", ksef},
                        {"invoiceNumber", ksef},
                        {"seller", {{"name", "Seller"}}}});
  }
  const std::string metadata = nlohmann::json{{"invoices", invoices}}.dump();
  FakeService service;
  service.On("POST", "/api/box/download/invoices", FakeService::Json(200, R"({"result":true})"));
  service.On("GET", "/api/box/download/invoices/",
             FakeService::Document("application/zip", MakeZip({{"_metadata.json", metadata},
                                                               {"K1.xml", "<a><P_2>FV/1</P_2></a>"},
                                                               {"K2.xml", large}})));
  const RunResult result =
      RunCli({"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from",
              "2026-03-01", "--range-to", "2026-03-31", "--file-name", "seller-num", "--out-dir",
              (dir_ / "out").string()},
             {{"QUORVEL_SERVICE_URL", service.BaseURL()},
              {"TMPDIR", (dir_ / "tmp").string()},
              {"TZ", "Europe/Warsaw"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERR: read zip entry \"K2.xml\": file too large (more than 16 MiB)\n");
  EXPECT_TRUE(result.out.ends_with("Invoices downloaded, unzipping\nInvoice number: FV/1\n"))
      << result.out;
  EXPECT_EQ(fs::file_size(dir_ / "out" / "K2.xml"), large.size());
  EXPECT_TRUE(fs::exists(dir_ / "out" / "seller-K1.xml"));
  EXPECT_EQ(ReadFile(dir_ / "out" / "_metadata.json"), metadata);
}

// Package metadata naming KSeF numbers that leave the directory: the run
// fails before it renames or renders anything.
TEST_F(HostilePackageTest, KsefNumbersThatClimbOutOfTheDirectory) {
  for (const std::string ksef : {"../sentinel", "../../x", "/tmp/x", "a/../../x", "..", "."}) {
    SCOPED_TRACE(ksef);
    nlohmann::json invoice = {
        {"issueDate", "2026-03-05"},
        {"ksefNumber", ksef},
        {"invoiceNumber", "FV/1"},
        {"seller", {{"nip", "5265877635"}, {"name", "Seller"}}},
        {"buyer", {{"identifier", {{"type", "Nip"}, {"value", "1"}}}, {"name", "B"}}},
        {"netAmount", 100},
        {"thirdSubjects", nlohmann::json::array()}};
    const std::string package =
        MakeZip({{"_metadata.json", nlohmann::json{{"invoices", {invoice}}}.dump()},
                 {"k.xml", "<a><P_2>FV/1</P_2></a>"}});
    FakeService service;
    service.On("POST", "/api/box/download/invoices", FakeService::Json(200, R"({"result":true})"));
    service.On("GET", "/api/box/download/invoices/",
               FakeService::Document("application/zip", package));
    service.On("POST", "/api/invoice/visualize", FakeService::Document("application/pdf", "%PDF"));
    const RunResult result = RunCli(
        {"--download-invoices", "--key-id", "id", "--key", "secret", "--range-from", "2026-03-01",
         "--range-to", "2026-03-31", "--format", "pdf", "--out-dir", (dir_ / "out").string()},
        {{"QUORVEL_SERVICE_URL", service.BaseURL()},
         {"TMPDIR", (dir_ / "tmp").string()},
         {"TZ", "Europe/Warsaw"}});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_TRUE(result.err.starts_with("ERR: ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    for (const auto& request : service.Requests()) {
      EXPECT_NE(request.path, "/api/invoice/visualize") << "rendered a hostile entry";
    }
    fs::remove_all(dir_ / "out");
    dir_.Make("out");
  }
}

}  // namespace
}  // namespace quorvel::test
