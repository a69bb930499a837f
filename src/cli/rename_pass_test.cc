/*
 * Runs the rename pass on real files in a temporary directory and checks which names and contents
 * are left. The fixture holds what the pass takes as input: files on disk, the invoice map keyed
 * by KSeF number, and the names the package is said to own. A test fills these first, then calls
 * the pass once and compares the directory, the error text and the numbers handed to the renderer.
 * The two small helpers of the pass, for suffixes and number checks, are tested from tables
 * without files.
 */
#include "cli/rename_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace quorvel::cli {
namespace {

namespace fs = std::filesystem;

Invoice invoiceOf(std::string ksef, std::string seller, std::string number) {
  Invoice invoice;
  invoice.KsefNumber = std::move(ksef);
  invoice.IssueDate = "2026-03-05";
  invoice.Seller.Name = std::move(seller);
  invoice.Buyer.Name = "Kowalski i Wspólnicy Spółka Jawna";
  invoice.InvoiceNumber = std::move(number);
  return invoice;
}

// The number here often differs from the one in the metadata. Files are named from the metadata,
// so an XML holding "first" still ends up as abc-FV_1.xml, and its number serves to show which
// content landed under which name.
std::string invoiceXml(const std::string& number) {
  return "<Faktura><Fa><P_2>" + number + "</P_2></Fa></Faktura>";
}

class RenamePassTest : public testing::Test {
 protected:
  // Puts an invoice file into the directory as the package would.
  void extract(const Invoice& invoice, const std::string& content) {
    write(invoice.KsefNumber + ".xml", content);
    invoices_[invoice.KsefNumber] = invoice;
    packageNames_.insert(invoice.KsefNumber + ".xml");
  }

  // Only puts the file on disk, leaving the invoice map and package names alone, so the pass sees
  // it as a stranger unless the test registers it. A name starting with "../" lands beside the
  // "out" directory.
  void write(const std::string& name, const std::string& content) {
    root_.Write("out" / fs::path(name), content);
  }
  std::string read(const std::string& name) { return root_.Read("out" / fs::path(name)); }
  std::vector<std::string> names() { return root_.Names("out"); }

  Status run(const std::string& pattern, const std::string& format = "xml") {
    // The document repeats the KSeF number and the XML, so its content proves that both reached
    // the renderer. With the "xml" format this is not called and rendered_ stays empty.
    RenderInvoice render = [this](const std::string& ksef,
                                  std::string_view xml) -> Result<std::string> {
      rendered_.push_back(ksef);
      return "DOC " + ksef + " " + std::string(xml);
    };
    return renameInvoices(dir_.string(), invoices_, RenameSettings{pattern, format}, packageNames_,
                          render);
  }

  // Must be declared before dir_, whose initializer creates "out" through it.
  test::TempDir root_;
  const fs::path dir_ = root_.Make("out");
  std::map<std::string, Invoice> invoices_;
  std::set<std::string> packageNames_;
  std::vector<std::string> rendered_;
};

// The suffix goes before the last dot: "a.b.pdf" splits at index 3 into "a.b" and ".pdf". A dot at
// index 0 does not start an extension, so ".hidden" gets its suffix at the end.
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

// Dots are refused only when they are the whole name, hence "a..b" passes. The NUL case needs its
// explicit length of 3, or the string would end after "a".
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

TEST_F(RenamePassTest, AHostileNumberStopsThePassBeforeAnyFileIsTouched) {
  extract(invoiceOf("1111111111-20260305-000000000001-01", "ABC Sp. z o.o.", "FV/1"),
          invoiceXml("FV/1"));
  // This key sorts after the valid one, so a check made invoice by invoice would have handled the
  // first file already. The untouched directory shows that all numbers are checked before the loop
  // starts.
  invoices_["z/../../victim"] = invoiceOf("z/../../victim", "X", "1");
  Status renamed = run("seller-num", "pdf");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().message, "invalid KSeF number in package metadata: \"z/../../victim\"");
  EXPECT_EQ(names(), std::vector<std::string>{"1111111111-20260305-000000000001-01.xml"});
  EXPECT_TRUE(rendered_.empty());
}

TEST_F(RenamePassTest, KeepsEveryInvoiceWhenNamesCollide) {
  // Same seller and number three times; the second and third get numbered
  // names, in KSeF number order.
  extract(invoiceOf("K3", "ABC Sp. z o.o.", "FV/1"), invoiceXml("third"));
  // Added out of order on purpose: the map sorts the keys, so K1 gets the plain name. K3 finds
  // both abc-FV_1.xml and abc-FV_1-2.xml taken and counts on to 3, each try starting from the
  // wanted name, not from the last one tried.
  extract(invoiceOf("K1", "ABC S.A.", "FV/1"), invoiceXml("first"));
  extract(invoiceOf("K2", "Abc", "FV/1"), invoiceXml("second"));
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(),
            (std::vector<std::string>{"abc-FV_1-2.xml", "abc-FV_1-3.xml", "abc-FV_1.xml"}));
  EXPECT_EQ(read("abc-FV_1.xml"), invoiceXml("first"));
  EXPECT_EQ(read("abc-FV_1-2.xml"), invoiceXml("second"));
  EXPECT_EQ(read("abc-FV_1-3.xml"), invoiceXml("third"));
}

TEST_F(RenamePassTest, NeverOverwritesAFileOfThePackage) {
  // K1's new name is the file of K2, which has not moved yet, and K3's new
  // name is another entry of the package.
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  // Uppercase sorts before lowercase, so this invoice comes last, after K1 and K3. Its file is
  // still held when K1 wants that name.
  extract(invoiceOf("abc-FV_1", "Xyz", "7"), invoiceXml("two"));
  extract(invoiceOf("K3", "Notes", "1"), invoiceXml("three"));
  write("notes-1.xml", "not an invoice");
  // Known only as a package name, not as an invoice, which is enough to hold it against K3.
  packageNames_.insert("notes-1.xml");
  packageNames_.insert("_metadata.json");
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"abc-FV_1-2.xml", "notes-1-2.xml", "notes-1.xml",
                                               "xyz-7.xml"}));
  EXPECT_EQ(read("abc-FV_1-2.xml"), invoiceXml("one"));
  EXPECT_EQ(read("xyz-7.xml"), invoiceXml("two"));
  EXPECT_EQ(read("notes-1-2.xml"), invoiceXml("three"));
  EXPECT_EQ(read("notes-1.xml"), "not an invoice");
}

TEST_F(RenamePassTest, ReplacesAFileLeftByAnEarlierRun) {
  // Not registered as a package name, so it holds nothing and the rename replaces it without a
  // suffix.
  write("abc-FV_1.xml", "old");
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("new"));
  ASSERT_TRUE(run("seller-num").has_value());
  EXPECT_EQ(names(), std::vector<std::string>{"abc-FV_1.xml"});
  EXPECT_EQ(read("abc-FV_1.xml"), invoiceXml("new"));
}

TEST_F(RenamePassTest, AFileAlreadyUnderItsNewNameStays) {
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  ASSERT_TRUE(run("ksefnum").has_value());
  EXPECT_EQ(names(), std::vector<std::string>{"K1.xml"});
}

TEST_F(RenamePassTest, RendersEachInvoiceAndRemovesItsXml) {
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  extract(invoiceOf("K2", "Abc", "FV/2"), invoiceXml("two"));
  ::umask(022);
  ASSERT_TRUE(run("ksefnum", "pdf").has_value());
  EXPECT_EQ(names(), (std::vector<std::string>{"K1.pdf", "K2.pdf"}));
  EXPECT_EQ(read("K1.pdf"), "DOC K1 " + invoiceXml("one"));
  EXPECT_EQ(rendered_, (std::vector<std::string>{"K1", "K2"}));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "K1.pdf").c_str(), &info), 0);
  // The umask of 022 clears only write bits for group and others, which 0644 does not have, so the
  // requested mode is expected unchanged.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(RenamePassTest, ADocumentReplacesASymlinkInsteadOfWritingThroughIt) {
  write("../outside.html", "keep");
  // The link stands under the document's name, not the invoice's, so the symlink check on the
  // source does not stop the pass.
  fs::create_symlink(root_ / "outside.html", dir_ / "K1.html");
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  ASSERT_TRUE(run("ksefnum", "html").has_value());
  EXPECT_FALSE(fs::is_symlink(dir_ / "K1.html"));
  EXPECT_EQ(read("K1.html"), "DOC K1 " + invoiceXml("one"));
  EXPECT_EQ(read("../outside.html"), "keep");
}

TEST_F(RenamePassTest, AFailedRenderKeepsTheInvoice) {
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  RenderInvoice render = [](const std::string&, std::string_view) -> Result<std::string> {
    return Fail("5004: bad answer");
  };
  // Calls the pass directly because run() installs a renderer that succeeds. The error returns
  // before the document is written and before the source is removed, so K1.xml is the only file
  // left.
  Status renamed =
      renameInvoices(dir_.string(), invoices_, RenameSettings{"ksefnum", "pdf"}, {}, render);
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().message, "5004: bad answer");
  EXPECT_EQ(names(), std::vector<std::string>{"K1.xml"});
}

TEST_F(RenamePassTest, DoesNotFollowASymlinkedInvoiceFile) {
  write("../secret", invoiceXml("secret"));
  // The target is a readable invoice, so following the link would get as far as rendering; the
  // empty rendered_ shows that the pass stopped earlier.
  fs::create_symlink(root_ / "secret", dir_ / "K1.xml");
  invoices_["K1"] = invoiceOf("K1", "Abc", "FV/1");
  Status renamed = run("ksefnum", "pdf");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().message,
            "open " + (dir_ / "K1.xml").string() + ": too many levels of symbolic links");
  EXPECT_TRUE(rendered_.empty());
}

TEST_F(RenamePassTest, AMissingInvoiceFileEndsThePassAfterTheEarlierOnes) {
  extract(invoiceOf("K1", "Abc", "FV/1"), invoiceXml("one"));
  // Registered without a file. The symlink check lets a failed lstat through, so the error comes
  // from a later step. Nothing is rolled back: K1 keeps its new name and K3 is not reached.
  invoices_["K2"] = invoiceOf("K2", "Abc", "FV/2");
  extract(invoiceOf("K3", "Abc", "FV/3"), invoiceXml("three"));
  Status renamed = run("seller-num");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().message,
            "open " + (dir_ / "K2.xml").string() + ": no such file or directory");
  EXPECT_EQ(names(), (std::vector<std::string>{"K3.xml", "abc-FV_1.xml"}));
}

}  // namespace
}  // namespace quorvel::cli
