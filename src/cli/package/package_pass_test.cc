#include "cli/package/package_pass.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "cli/export/metadata_reader.h"
#include "cli/package/ksef_number.h"
#include "support/captured_output.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

using Entry = test::ZipFixtureEntry;

struct Listed {
  std::string ksef;
  std::string seller;
  std::string number;
  std::string issueDate = "2026-03-05";
};

std::string metadataJson(const std::vector<Listed>& invoices) {
  nlohmann::json list = nlohmann::json::array();
  for (const Listed& i : invoices) {
    list.push_back({{"issueDate", i.issueDate},
                    {"ksefNumber", i.ksef},
                    {"invoiceNumber", i.number},
                    {"seller", {{"name", i.seller}}},
                    {"buyer", {{"name", "Kowalski i Wspólnicy Spółka Jawna"}}}});
  }
  return nlohmann::json{{"invoices", list}}.dump();
}

std::string invoiceXml(const std::string& number) {
  return "<Faktura><Fa><P_2>" + number + "</P_2></Fa></Faktura>";
}

class PackagePassTest : public testing::Test {
 protected:
  // Lists an invoice in the metadata and puts its file into the package.
  void add(const Listed& invoice, const std::string& content) {
    listed_.push_back(invoice);
    entries_.push_back({invoice.ksef + ".xml", content});
  }

  void write(const std::string& name, const std::string& content) {
    tmp_.Write("out" / fs::path(name), content);
  }
  std::string read(const std::string& name) { return tmp_.Read("out" / fs::path(name)); }
  std::vector<std::string> names() { return tmp_.Names("out"); }

  // The package: _metadata.json first, then the entries as added.
  std::string package() {
    std::vector<Entry> entries = {{"_metadata.json", metadataJson(listed_)}};
    entries.insert(entries.end(), entries_.begin(), entries_.end());
    return test::MakeZipFixture(entries);
  }

  // An empty directory and package, for the next case of a table.
  void reset() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    listed_.clear();
    entries_.clear();
    rendered_.clear();
    xmlOnDisk_.clear();
    failingRender_.clear();
    out_.text.clear();
  }

  Status run(const std::string& pattern, const std::string& format = "xml") {
    return runOn(package(), pattern, format);
  }

  Status runOn(const std::string& zip, const std::string& pattern, const std::string& format) {
    const int fd = ::memfd_create("package", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    RenderInvoice render = [this](const std::string& ksef,
                                  std::string_view xml) -> Result<std::string> {
      rendered_.push_back(ksef);
      if (fs::exists(dir_ / (ksef + ".xml"))) {
        xmlOnDisk_.push_back(ksef);
      }
      if (ksef == failingRender_) {
        return Fail("5004: bad answer");
      }
      return "DOC " + ksef + " " + std::string(xml);
    };
    PackageSettings settings{pattern, format};
    settings.ownThread = ownThread_;
    if (invoiceLimit_ != 0) {
      settings.invoiceLimit = invoiceLimit_;
    }
    if (metadataLimit_ != 0) {
      settings.metadataLimit = metadataLimit_;
    }
    Status saved = savePackage(fd, dir_.string(), settings,
                               prepare_ ? Renderer(render, prepare_) : render, out_);
    ::close(fd);
    return saved;
  }

  test::TempDir tmp_;
  const fs::path dir_ = tmp_.Make("out");
  test::CapturedOutput out_;  // the lines the pass prints
  std::vector<Listed> listed_;
  std::vector<Entry> entries_;
  std::vector<std::string> rendered_;
  std::vector<std::string> xmlOnDisk_;  // invoices whose XML was on disk while rendered
  std::string failingRender_;
  RenderInvoice prepare_;     // none: the renderings are given the XML as it is
  bool ownThread_ = true;     // false: as when no thread can be started
  size_t invoiceLimit_ = 0;   // 0: the program's
  size_t metadataLimit_ = 0;  // 0: the program's
};

TEST(WithNumberSuffixTest, GoesBeforeTheExtension) {
  struct Case {
    std::string name;
    int n;
    std::string want;
  } cases[] = {
      {"abc-FV_1.xml", 2, "abc-FV_1-2.xml"},
      {"a.b.pdf", 3, "a.b-3.pdf"},
      {"noext", 2, "noext-2"},
      {".hidden", 2, ".hidden-2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withNumberSuffix(c.name, c.n), c.want) << c.name;
  }
}

TEST(CheckKsefNumbersTest, RefusesWhatIsNotAPlainFileName) {
  struct Case {
    std::string number;
    std::string message;  // empty: accepted
  } cases[] = {
      {"5265877635-20260315-0100001AF629-AF", ""},
      {"a..b", ""},
      {"", "invalid KSeF number in package metadata: \"\""},
      {".", "invalid KSeF number in package metadata: \".\""},
      {"..", "invalid KSeF number in package metadata: \"..\""},
      {"../x", "invalid KSeF number in package metadata: \"../x\""},
      {"a/b", "invalid KSeF number in package metadata: \"a/b\""},
      {"/etc/passwd", "invalid KSeF number in package metadata: \"/etc/passwd\""},
      {std::string("a\0b", 3), "invalid KSeF number in package metadata: \"a\\x00b\""},
  };
  for (const Case& c : cases) {
    std::map<std::string, Invoice> invoices{{c.number, Invoice{}}};
    Status checked = checkKsefNumbers(invoices);
    if (c.message.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.number;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.number;
      EXPECT_EQ(checked.error().message, c.message);
    }
  }
}

TEST_F(PackagePassTest, AHostileNumberStopsThePassBeforeAnyFileIsNamed) {
  add({"1111111111-20260305-000000000001-01", "ABC Sp. z o.o.", "FV/1"}, invoiceXml("FV/1"));
  listed_.push_back({"z/../../victim", "X", "1"});
  Status saved = run("seller-num", "pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "invalid KSeF number in package metadata: \"z/../../victim\"");
  EXPECT_EQ(names(), (std::vector<std::string>{"1111111111-20260305-000000000001-01.xml",
                                               "_metadata.json"}));
  EXPECT_TRUE(rendered_.empty());
}

// A lone surrogate escape in a KSeF number reads as U+FFFD, as in the
// service's other answers; the number is then judged like any other.
TEST_F(PackagePassTest, ALoneSurrogateInAKsefNumberIsReadAndThenJudged) {
  const std::string metadata =
      R"({"invoices":[{"ksefNumber":"x/\ud800","issueDate":"2026-03-05"}]})";
  Status saved = runOn(test::MakeZipFixture({{"_metadata.json", metadata}}), "seller-num", "pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "invalid KSeF number in package metadata: \"x/\xEF\xBF\xBD\"");
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json"}));
  EXPECT_TRUE(rendered_.empty());
}

TEST_F(PackagePassTest, UnreadableMetadataLeavesThePackageAsItCame) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  Status saved = runOn(
      test::MakeZipFixture({{"K1.xml", invoiceXml("one")}, {"_metadata.json", "{\"invoices\":"}}),
      "seller-num", "xml");
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().message.starts_with("parse error")) << saved.error().message;
  EXPECT_EQ(names(), (std::vector<std::string>{"K1.xml", "_metadata.json"}));
  EXPECT_EQ(read("_metadata.json"), "{\"invoices\":");
}

// Metadata that parses but that the fast reader leaves to the strict one (a
// value of the wrong type, an integer -0) gives the strict reader's outcome.
TEST_F(PackagePassTest, MetadataTheFastReaderRefusesIsReadStrictly) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  const std::string wrongType = R"({"invoices":[{"ksefNumber":"K1","invoiceNumber":5}]})";
  Status saved =
      runOn(test::MakeZipFixture({{"K1.xml", invoiceXml("one")}, {"_metadata.json", wrongType}}),
            "seller-num", "xml");
  ASSERT_FALSE(saved.has_value());
  const auto strict = loadMetadata((dir_ / "_metadata.json").string());
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(saved.error().message, strict.error().message);
  EXPECT_EQ(names(), (std::vector<std::string>{"K1.xml", "_metadata.json"}));

  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const std::string negativeZero =
      R"({"invoices":[{"ksefNumber":"K1","invoiceNumber":"FV/1","issueDate":"2026-03-05",)"
      R"("seller":{"name":"Abc"},"netAmount":-0}]})";
  ASSERT_TRUE(
      runOn(test::MakeZipFixture({{"K1.xml", invoiceXml("one")}, {"_metadata.json", negativeZero}}),
            "seller-num", "xml")
          .has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1.xml"}));
}

TEST_F(PackagePassTest, KeepsEveryInvoiceWhenNamesCollide) {
  // Same seller and number three times; the second and third get numbered
  // names, in KSeF number order whatever the package's order.
  add({"K3", "ABC Sp. z o.o.", "FV/1"}, invoiceXml("third"));
  add({"K1", "ABC S.A.", "FV/1"}, invoiceXml("first"));
  add({"K2", "Abc", "FV/1"}, invoiceXml("second"));
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1-2.xml", "abc-FV_1-3.xml",
                                               "abc-FV_1.xml"}));
  EXPECT_EQ(read("abc-FV_1.xml"), invoiceXml("first"));
  EXPECT_EQ(read("abc-FV_1-2.xml"), invoiceXml("second"));
  EXPECT_EQ(read("abc-FV_1-3.xml"), invoiceXml("third"));
  EXPECT_EQ(read("_metadata.json"), metadataJson(listed_));
}

// The lines come through the pass's Output, in KSeF number order, whether the
// invoices are named or rendered, and whether they were read ahead on the
// pass's thread or, without one, on the caller's.
TEST_F(PackagePassTest, PrintsItsLinesThroughItsOutput) {
  struct Case {
    std::string pattern;
    std::string format;
    bool ownThread;
    std::string lines;  // "@" stands for the output directory
  };
  const Case cases[] = {
      {"seller-num", "xml", false,
       "Invoice number: FV/1\nInvoice number: FV/1\nName taken, saved as: @/abc-FV_1-2.xml\n"
       "Invoice number: FV\\u009b[2J\n"},
      {"seller-num", "pdf", false,
       "Invoice number: FV/1\nGenerating PDF\nInvoice number: FV/1\nGenerating PDF\n"
       "Name taken, saved as: @/abc-FV_1-2.pdf\nInvoice number: FV\\u009b[2J\nGenerating PDF\n"},
      {"seller-num", "xml", true,
       "Invoice number: FV/1\nInvoice number: FV/1\nName taken, saved as: @/abc-FV_1-2.xml\n"
       "Invoice number: FV\\u009b[2J\n"},
      {"seller-num", "pdf", true,
       "Invoice number: FV/1\nGenerating PDF\nInvoice number: FV/1\nGenerating PDF\n"
       "Name taken, saved as: @/abc-FV_1-2.pdf\nInvoice number: FV\\u009b[2J\nGenerating PDF\n"},
      {"ksefnum", "html", true,
       "Invoice number: FV/1\nGenerating HTML\nInvoice number: FV/1\nGenerating HTML\n"
       "Invoice number: FV\\u009b[2J\nGenerating HTML\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.format + (c.ownThread ? "" : ", no thread"));
    reset();
    ownThread_ = c.ownThread;
    add({"K2", "Abc", "FV/1"}, invoiceXml("FV/1"));
    add({"K1", "Abc", "FV/1"}, invoiceXml("FV/1"));
    add({"K3", "Xyz", "FV\xc2\x9b[2J"}, invoiceXml("FV\xc2\x9b[2J"));
    ASSERT_TRUE(run(c.pattern, c.format).has_value());
    std::string expected = c.lines;
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
      expected.replace(at, 1, dir_.string());
    }
    EXPECT_EQ(out_.text, expected);
  }
}

TEST_F(PackagePassTest, NeverOverwritesAFileOfThePackage) {
  // K1's new name is the file of another invoice, which has not moved yet,
  // and K3's new name is another entry of the package.
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  add({"abc-FV_1", "Xyz", "7"}, invoiceXml("two"));
  add({"K3", "Notes", "1"}, invoiceXml("three"));
  entries_.push_back({"notes-1.xml", "not an invoice"});
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1-2.xml", "notes-1-2.xml",
                                               "notes-1.xml", "xyz-7.xml"}));
  EXPECT_EQ(read("abc-FV_1-2.xml"), invoiceXml("one"));
  EXPECT_EQ(read("xyz-7.xml"), invoiceXml("two"));
  EXPECT_EQ(read("notes-1-2.xml"), invoiceXml("three"));
  EXPECT_EQ(read("notes-1.xml"), "not an invoice");
}

TEST_F(PackagePassTest, ReplacesAFileLeftByAnEarlierRun) {
  write("abc-FV_1.xml", "old");
  add({"K1", "Abc", "FV/1"}, invoiceXml("new"));
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1.xml"}));
  EXPECT_EQ(read("abc-FV_1.xml"), invoiceXml("new"));
}

// A run that stopped part-way left invoices under their KSeF names (as a
// file, or a link someone put there); the rerun ends as a clean run does,
// other files of the directory and what a link points to untouched.
TEST_F(PackagePassTest, ARerunRemovesTheInvoicesAnEarlierRunLeftUnderTheirKsefNames) {
  struct Case {
    std::string pattern;
    std::string format;
    std::vector<std::string> names;  // afterwards, beside _metadata.json and the others
  } cases[] = {
      {"seller-num", "xml", {"abc-FV_1.xml", "abc-FV_2.xml"}},
      {"seller-num", "pdf", {"abc-FV_1.pdf", "abc-FV_2.pdf"}},
      {"ksefnum", "html", {"K1.html", "K2.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.format);
    reset();
    write("../elsewhere.xml", invoiceXml("elsewhere"));
    write("K1.xml", invoiceXml("left by the run before"));
    fs::create_symlink(tmp_ / "elsewhere.xml", dir_ / "K2.xml");
    write("notes.xml", "someone's own");
    add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
    add({"K2", "Abc", "FV/2"}, invoiceXml("two"));
    ASSERT_TRUE(run(c.pattern, c.format).has_value());
    std::vector<std::string> want = c.names;
    want.insert(want.end(), {"_metadata.json", "notes.xml"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);
    EXPECT_EQ(tmp_.Read("elsewhere.xml"), invoiceXml("elsewhere"));
    if (c.format == "xml") {
      EXPECT_EQ(read(c.names[0]), invoiceXml("one"));
    } else {
      EXPECT_EQ(read(c.names[1]), "DOC K2 " + invoiceXml("two"));
    }
  }
}

// An invoice or a _metadata.json larger than may be read into memory ends
// the pass with one failure naming it, after the invoices before it; it and
// the rest are saved whole under their own names.
TEST_F(PackagePassTest, AnEntryTooLargeToReadEndsThePassWithNothingLost) {
  const std::string large = "<Faktura><P_2>FV/2</P_2>" + std::string(200, ' ') + "</Faktura>";
  struct Case {
    std::string format;
    size_t invoiceLimit;
    size_t metadataLimit;
    std::string error;
    std::vector<std::string> names;
  } cases[] = {
      {"xml",
       100,
       0,
       "read zip entry \"K2.xml\": file too large (more than 100 bytes)",
       {"K2.xml", "K3.xml", "_metadata.json", "abc-FV_1.xml"}},
      {"pdf",
       100,
       0,
       "read zip entry \"K2.xml\": file too large (more than 100 bytes)",
       {"K2.xml", "K3.xml", "_metadata.json", "abc-FV_1.pdf"}},
      {"pdf",
       0,
       100,
       "read zip entry \"_metadata.json\": file too large (more than 100 bytes)",
       {"K1.xml", "K2.xml", "K3.xml", "_metadata.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " " + c.format);
    reset();
    invoiceLimit_ = c.invoiceLimit;
    metadataLimit_ = c.metadataLimit;
    add({"K1", "Abc", "FV/1"}, invoiceXml("FV/1"));
    add({"K2", "Abc", "FV/2"}, large);
    add({"K3", "Abc", "FV/3"}, invoiceXml("FV/3"));
    Status saved = run("seller-num", c.format);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(read("K2.xml"), large);
    EXPECT_EQ(read("K3.xml"), invoiceXml("FV/3"));
    EXPECT_EQ(read("_metadata.json"), metadataJson(listed_));
    EXPECT_EQ(rendered_.size(), c.format == "pdf" && c.metadataLimit == 0 ? 1u : 0u);
  }
  // One the package does not hold is read from the directory within the same limit.
  reset();
  invoiceLimit_ = 100;
  metadataLimit_ = 0;
  write("K1.xml", large);
  listed_.push_back({"K1", "Abc", "FV/1"});
  Status saved = run("seller-num", "xml");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message,
            "read " + (dir_ / "K1.xml").string() + ": file too large (more than 100 bytes)");
  EXPECT_EQ(read("K1.xml"), large);
}

// Invoices of a few MB end batches of the read-ahead early: every one is
// still named, in order, as if done one after the other.
TEST_F(PackagePassTest, LargeInvoicesAreReadAheadAFewAtATime) {
  std::vector<std::string> expected = {"_metadata.json"};
  for (int i = 1; i <= 7; ++i) {
    const std::string number = "FV/" + std::to_string(i);
    add({"K" + std::to_string(i), "Abc", number},
        "<Faktura><P_2>" + number + "</P_2>" + std::string(size_t{3} << 20, ' ') + "</Faktura>");
    expected.push_back("abc-FV_" + std::to_string(i) + ".xml");
  }
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(read("abc-FV_7.xml"), entries_.back().data);
}

TEST_F(PackagePassTest, AnInvoiceWhoseNewNameIsItsOwnStays) {
  add({"abc-1", "Abc", "1"}, invoiceXml("one"));
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-1.xml"}));
  EXPECT_EQ(read("abc-1.xml"), invoiceXml("one"));
}

// Entries that land on one name are extracted in turn, as they come, and the
// file that stands afterwards is the one named.
TEST_F(PackagePassTest, AnInvoiceWrittenTwiceIsNamedAsItStands) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("old"));
  entries_.push_back({"./K1.xml", invoiceXml("new")});
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1.xml"}));
  EXPECT_EQ(read("abc-FV_1.xml"), invoiceXml("new"));
}

TEST_F(PackagePassTest, RendersEachInvoiceWithoutLeavingItsXml) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  add({"K2", "Abc", "FV/2"}, invoiceXml("two"));
  ::umask(022);
  ASSERT_TRUE(run("ksefnum", "pdf").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"K1.pdf", "K2.pdf", "_metadata.json"}));
  EXPECT_EQ(read("K1.pdf"), "DOC K1 " + invoiceXml("one"));
  EXPECT_EQ(rendered_, (std::vector<std::string>{"K1", "K2"}));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "K1.pdf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// More invoices than are rendered ahead: each is rendered from memory, in
// KSeF number order, and no XML file is written for it at any time.
TEST_F(PackagePassTest, RendersFromMemoryWithoutWritingAnyXml) {
  std::vector<std::string> expected = {"_metadata.json"};
  for (char n = '1'; n <= '9'; ++n) {
    add({std::string("K") + n, "Abc", std::string("FV/") + n}, invoiceXml(std::string(1, n)));
    expected.push_back(std::string("abc-FV_") + n + ".html");
  }
  ASSERT_TRUE(run("seller-num", "html").has_value());
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(read("abc-FV_9.html"), "DOC K9 " + invoiceXml("9"));
  EXPECT_EQ(rendered_.size(), 9u);
  EXPECT_TRUE(std::is_sorted(rendered_.begin(), rendered_.end()));
  EXPECT_EQ(xmlOnDisk_, std::vector<std::string>{});
}

// A failure at the third of nine invoices, with renderings of later ones
// already asked for: the same files as when each invoice waits for the one
// before it. An invoice that cannot be read or named is never sent, nor is
// any after it.
TEST_F(PackagePassTest, AFailureAheadOfTheWriterLeavesTheSameFiles) {
  struct Case {
    std::string name;
    std::string thirdXml;
    std::string failingRender;
    std::string message;
    bool exactlyTwoRendered;
  } cases[] = {
      {"rendering", invoiceXml("3"), "K3", "5004: bad answer", false},
      {"no P_2", "<Faktura/>", "", "P_2 element not found in XML", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    failingRender_ = c.failingRender;
    std::vector<std::string> expected = {"K3.xml"};
    for (char n = '1'; n <= '9'; ++n) {
      const std::string ksef = std::string("K") + n;
      add({ksef, "Abc", std::string("FV/") + n}, n == '3' ? c.thirdXml : invoiceXml({n}));
      if (n > '3') {
        expected.push_back(ksef + ".xml");
      }
    }
    expected.insert(expected.end(), {"_metadata.json", "abc-FV_1.pdf", "abc-FV_2.pdf"});
    Status saved = run("seller-num", "pdf");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, c.message);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(read("K3.xml"), c.thirdXml);
    EXPECT_EQ(read("K9.xml"), invoiceXml("9"));
    EXPECT_EQ(read("abc-FV_2.pdf"), "DOC K2 " + invoiceXml("2"));
    if (c.exactlyTwoRendered) {
      EXPECT_EQ(rendered_, (std::vector<std::string>{"K1", "K2"}));
    }
  }
}

// What a renderer prepares is what its rendering is given, whether it is
// made on the pass's thread or, without one, on the caller's; a request that
// cannot be made fails its invoice as a rendering that fails would, and none
// is asked for from the failing one on.
TEST_F(PackagePassTest, ARenderingIsGivenWhatWasPreparedForIt) {
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread);
    reset();
    ownThread_ = ownThread;
    std::vector<std::string> prepared;
    std::mutex preparedLock;  // prepared on another thread
    prepare_ = [&](const std::string& ksef, std::string_view xml) -> Result<std::string> {
      const std::lock_guard lock(preparedLock);
      prepared.push_back(ksef);
      if (ksef == "K3") {
        return Fail("request too large");
      }
      return "REQ " + ksef + " " + std::string(xml);
    };
    std::vector<std::string> expected = {"K3.xml"};
    for (char n = '1'; n <= '9'; ++n) {
      const std::string ksef = std::string("K") + n;
      add({ksef, "Abc", std::string("FV/") + n}, invoiceXml({n}));
      if (n > '3') {
        expected.push_back(ksef + ".xml");
      }
    }
    expected.insert(expected.end(), {"_metadata.json", "abc-FV_1.pdf", "abc-FV_2.pdf"});
    Status saved = run("seller-num", "pdf");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "request too large");
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(read("abc-FV_1.pdf"), "DOC K1 REQ K1 " + invoiceXml("1"));
    EXPECT_EQ(read("abc-FV_2.pdf"), "DOC K2 REQ K2 " + invoiceXml("2"));
    EXPECT_EQ(read("K3.xml"), invoiceXml("3"));
    EXPECT_EQ(rendered_, (std::vector<std::string>{"K1", "K2"}));
    const std::lock_guard lock(preparedLock);
    EXPECT_EQ(prepared, (std::vector<std::string>{"K1", "K2", "K3"}));
  }
  prepare_ = nullptr;
  ownThread_ = true;
}

TEST_F(PackagePassTest, ADocumentReplacesASymlinkInsteadOfWritingThroughIt) {
  write("../outside.html", "keep");
  fs::create_symlink(tmp_ / "outside.html", dir_ / "K1.html");
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  ASSERT_TRUE(run("ksefnum", "html").has_value());
  EXPECT_FALSE(fs::is_symlink(dir_ / "K1.html"));
  EXPECT_EQ(read("K1.html"), "DOC K1 " + invoiceXml("one"));
  EXPECT_EQ(read("../outside.html"), "keep");
}

// An invoice that cannot be read, named or rendered ends the pass: the ones
// before it have their names, it and the rest stay under their KSeF names.
TEST_F(PackagePassTest, AFailingInvoiceLeavesItAndTheRestUnderTheirKsefNames) {
  struct Case {
    std::string name;
    std::string format;
    Listed second;
    std::string secondXml;
    std::string message;
  } cases[] = {
      {"malformed XML", "xml", {"K2", "Abc", "FV/2"}, "<Faktura><P_2>", ""},
      {"no P_2", "xml", {"K2", "Abc", "FV/2"}, "<Faktura/>", "P_2 element not found in XML"},
      {"issue date",
       "xml",
       {"K2", "Abc", "FV/2", "2026-3-5"},
       invoiceXml("two"),
       R"(parsing time "2026-3-5" as "2006-01-02": cannot parse "3-5" as "01")"},
      {"render", "pdf", {"K2", "Abc", "FV/2"}, invoiceXml("two"), "5004: bad answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    failingRender_ = "K2";
    add({"K3", "Abc", "FV/3"}, invoiceXml("three"));
    add(c.second, c.secondXml);
    add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
    Status saved = run("seller-num", c.format);
    ASSERT_FALSE(saved.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(saved.error().message, c.message);
    }
    const std::string first = "abc-FV_1." + c.format;
    EXPECT_EQ(names(), (std::vector<std::string>{"K2.xml", "K3.xml", "_metadata.json", first}));
    EXPECT_EQ(read("K2.xml"), c.secondXml);
    EXPECT_EQ(read("K3.xml"), invoiceXml("three"));
  }
}

TEST_F(PackagePassTest, DoesNotFollowASymlinkedInvoiceFile) {
  write("../secret", invoiceXml("secret"));
  fs::create_symlink(tmp_ / "secret", dir_ / "K1.xml");
  listed_.push_back({"K1", "Abc", "FV/1"});  // listed, but not in the package
  Status saved = run("ksefnum", "pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message,
            "open " + (dir_ / "K1.xml").string() + ": too many levels of symbolic links");
  EXPECT_TRUE(rendered_.empty());
}

TEST_F(PackagePassTest, AMissingInvoiceFileEndsThePassAfterTheEarlierOnes) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  listed_.push_back({"K2", "Abc", "FV/2"});
  add({"K3", "Abc", "FV/3"}, invoiceXml("three"));
  Status saved = run("seller-num");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message,
            "open " + (dir_ / "K2.xml").string() + ": no such file or directory");
  EXPECT_EQ(names(), (std::vector<std::string>{"K3.xml", "_metadata.json", "abc-FV_1.xml"}));
  EXPECT_EQ(read("K3.xml"), invoiceXml("three"));
}

// A listed invoice that the package does not hold is taken from the directory.
TEST_F(PackagePassTest, AnInvoiceOnlyInTheDirectoryIsNamedToo) {
  write("K2.xml", invoiceXml("two"));
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  listed_.push_back({"K2", "Abc", "FV/2"});
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"_metadata.json", "abc-FV_1.xml", "abc-FV_2.xml"}));
  EXPECT_EQ(read("abc-FV_2.xml"), invoiceXml("two"));
}

// A wrong checksum is found while the invoice is inflated: no damaged bytes
// are written anywhere, the invoices after it still are.
// The invoices are read in batches ahead of the writing: a run over several
// batches, and one whose count is a whole number of them, end as if each
// invoice were done after the other.
TEST_F(PackagePassTest, ManyInvoicesEndAsIfDoneOneAfterTheOther) {
  struct Case {
    int count;
    int withoutNumber;  // 0: none
  } cases[] = {{128, 0}, {150, 100}, {300, 257}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    reset();
    std::vector<std::string> expected = {"_metadata.json"};
    for (int n = 1; n <= c.count; ++n) {
      const std::string ksef = fmt::format("K{:03}", n);
      const std::string number = fmt::format("FV/{}", n);
      add({ksef, "Abc", number}, n == c.withoutNumber ? "<Faktura/>" : invoiceXml(number));
      const bool named = c.withoutNumber == 0 || n < c.withoutNumber;
      expected.push_back(named ? fmt::format("abc-FV_{}.xml", n) : ksef + ".xml");
    }
    std::sort(expected.begin(), expected.end());
    Status saved = run("seller-num");
    EXPECT_EQ(saved.has_value(), c.withoutNumber == 0);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(read(fmt::format("abc-FV_{}.xml", c.count / 2)),
              invoiceXml(fmt::format("FV/{}", c.count / 2)));
  }
}

TEST_F(PackagePassTest, ADamagedInvoiceIsTheOnlyOneNotSaved) {
  add({"K1", "Abc", "FV/1"}, invoiceXml("one"));
  listed_.push_back({"K2", "Abc", "FV/2"});
  entries_.push_back({.name = "K2.xml", .data = invoiceXml("two"), .deflate = false});
  add({"K3", "Abc", "FV/3"}, invoiceXml("three"));
  std::string zip = package();
  const size_t at = zip.find(invoiceXml("two"));
  ASSERT_NE(at, std::string::npos);
  zip[at + 1] = 'G';
  Status saved = runOn(zip, "seller-num", "xml");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "failed to write output file \"" + (dir_ / "K2.xml").string() +
                                       "\": zip: checksum error");
  EXPECT_EQ(names(), (std::vector<std::string>{"K3.xml", "_metadata.json", "abc-FV_1.xml"}));
  EXPECT_EQ(read("K3.xml"), invoiceXml("three"));
}

}  // namespace
}  // namespace quorvel::cli
