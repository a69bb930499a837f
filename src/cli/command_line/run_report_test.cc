#include "cli/command_line/run_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "cli/command_line/options.h"
#include "client/quote_text.h"
#include "client/temp_registry.h"
#include "support/child_run.h"

namespace quorvel::cli {
namespace {

constexpr std::string_view kKeys[] = {"upload_id", "count", "files", "resume_command"};
constexpr std::string_view kListKeys[] = {"in_dir", "results"};

TEST(RunReportTest, WritesEveryKeyInItsOrderAndNullWhereUnset) {
  RunReport report;
  report.Start("download-invoices", kKeys);
  report.Set("count", 2);
  report.Set("count", 3);              // a later value replaces the first
  report.Set("not_a_key", "dropped");  // a key the command does not list
  report.SetOnInterrupt("resume_command", "only when interrupted");
  report.AddFile("K1", "out/a \"1\".xml");
  report.AddFile("K2", "out/\x1b.xml");
  const std::string error = "no space left";
  EXPECT_EQ(report.Render(2, &error),
            R"({"command":"download-invoices","ok":false,"exit_code":2,"error":"no space left",)"
            R"("interrupted":false,"upload_id":null,"count":3,"files":[)"
            R"({"ksef_number":"K1","path":"out/a \"1\".xml"},)"
            R"({"ksef_number":"K2","path":"out/\u001b.xml"}],"resume_command":null})"
            "\n");
  EXPECT_EQ(report.Render(0, nullptr).substr(0, 75),
            R"({"command":"download-invoices","ok":true,"exit_code":0,"error":null,"interr)");
}

TEST(RunReportTest, AppendGrowsAListInOrder) {
  RunReport report;
  report.Start("upload-invoices", kListKeys);
  EXPECT_EQ(report.Render(0, nullptr),
            R"({"command":"upload-invoices","ok":true,"exit_code":0,"error":null,)"
            R"("interrupted":false,"in_dir":null,"results":null})"
            "\n");
  report.Append("results", {{"file", "a.xml"}});
  report.Append("results", "b.xml");
  report.Append("in_dir", 1);  // a value that was none becomes a list of one
  EXPECT_EQ(report.Render(0, nullptr),
            R"({"command":"upload-invoices","ok":true,"exit_code":0,"error":null,)"
            R"("interrupted":false,"in_dir":[1],"results":[{"file":"a.xml"},"b.xml"]})"
            "\n");
}

// The service may quote the key in what it says: its texts are shown
// masked, as the lines are, except the command that picks the run up again.
TEST(RunReportTest, SecretsInTextsAreMasked) {
  MaskInPrintedText("S3cr3tKey");
  constexpr std::string_view keys[] = {"upload_id", "results", "resume_command"};
  RunReport report;
  report.Start("upload-status", keys);
  report.Set("upload_id", "id S3cr3tKey");
  report.Append("results", {{"status_details", "unknown API key S3cr3tKey"}});
  report.Set("resume_command", "quorvel-cli --key-id kid:S3cr3tKey");
  const std::string rendered = report.Render(0, nullptr);
  ClearMaskedSecrets();
  EXPECT_EQ(rendered, R"({"command":"upload-status","ok":true,"exit_code":0,"error":null,)"
                      R"("interrupted":false,"upload_id":"id [masked]",)"
                      R"("results":[{"status_details":"unknown API key [masked]"}],)"
                      R"("resume_command":"quorvel-cli --key-id kid:S3cr3tKey"})"
                      "\n");
}

TEST(RunReportTest, AReportNotStartedKeepsNothing) {
  RunReport report;
  report.Set("count", 1);
  report.AddFile("K1", "a.xml");
  EXPECT_FALSE(report.Active());
}

// What a child that fills `report` as `fill` does and then gets `signal`
// writes to standard output.
std::string interruptedOutput(const std::function<void(RunReport&)>& fill, int signal) {
  const test::ChildRun run = test::runInChild([&] {
    RemoveTemporariesOnInterrupt();
    RunReport report;
    fill(report);
    ::raise(signal);
  });
  EXPECT_TRUE(run.signal == signal);
  return run.out;
}

// An interrupt writes the object as it stands, with the exit status of the
// signal; values only an interrupt shows stand in for the members; a text
// too long for the notice leaves the members out but keeps those values.
TEST(RunReportTest, AnInterruptWritesTheObjectAsItStands) {
  const std::string interrupted =
      R"({"command":"upload-invoice","ok":false,"exit_code":%d,"error":"interrupted",)"
      R"("interrupted":true,)";
  const auto expected = [&](int status, const std::string& rest) {
    std::string text = interrupted;
    text.replace(text.find("%d"), 2, std::to_string(status));
    return text + rest + "\n";
  };
  const struct Case {
    const char* name;
    std::function<void(RunReport&)> fill;
    int signal;
    std::string rest;
  } cases[] = {
      {"members so far, files left out",
       [](RunReport& r) {
         r.Start("upload-invoice", kKeys);
         r.Set("upload_id", "u-1");
         r.AddFile("K1", "a.xml");
       },
       SIGINT, R"("upload_id":"u-1","count":null,"files":null,"resume_command":null})"},
      {"a value only an interrupt shows",
       [](RunReport& r) {
         r.Start("upload-invoice", kKeys);
         r.Set("count", 7);
         r.SetOnInterrupt("resume_command", "quorvel-cli --upload-status");
       },
       SIGTERM,
       R"("upload_id":null,"count":7,"files":null,)"
       R"("resume_command":"quorvel-cli --upload-status"})"},
      {"cleared again",
       [](RunReport& r) {
         r.Start("upload-invoice", kKeys);
         r.SetOnInterrupt("resume_command", "quorvel-cli --upload-status");
         r.ClearOnInterrupt();
       },
       SIGHUP, R"("upload_id":null,"count":null,"files":null,"resume_command":null})"},
      {"too long for the notice",
       [](RunReport& r) {
         r.Start("upload-invoice", kKeys);
         r.Set("upload_id", std::string(size_t{20} << 10, 'x'));
         r.SetOnInterrupt("resume_command", "quorvel-cli --upload-status");
       },
       SIGTERM,
       R"("upload_id":null,"count":null,"files":null,)"
       R"("resume_command":"quorvel-cli --upload-status"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interruptedOutput(c.fill, c.signal), expected(128 + c.signal, c.rest));
  }
  // A list that grows past what the notice holds: the members go, and the
  // notice is whole again once the list is gone.
  const std::string grown = interruptedOutput(
      [](RunReport& r) {
        r.Start("upload-invoices", kListKeys);
        r.Set("in_dir", "outbox");
        for (int i = 0; i < 40; ++i) {
          r.Append("results", std::string(size_t{1} << 10, 'r'));
        }
      },
      SIGTERM);
  EXPECT_EQ(grown,
            R"({"command":"upload-invoices","ok":false,"exit_code":143,"error":"interrupted",)"
            R"("interrupted":true,"in_dir":null,"results":null})"
            "\n");
}

std::string readSource(const char* path) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README's key table and the manual page's JSON OUTPUT section name
// every key of every command's object.
TEST(RunReportTest, EveryKeyIsDocumented) {
  const std::string readme = readSource("README.md");
  const size_t tableAt = readme.find("### One JSON object: `--json`");
  ASSERT_NE(tableAt, std::string::npos);
  const std::string table = readme.substr(tableAt, readme.find("\n### ", tableAt + 1) - tableAt);
  const std::string page =
      std::regex_replace(readSource("docs/quorvel-cli.1"), std::regex(R"(\\-)"), "-");
  const size_t sectionAt = page.find(".SH JSON OUTPUT");
  ASSERT_NE(sectionAt, std::string::npos);
  const std::string section = page.substr(sectionAt, page.find(".SH ", sectionAt + 1) - sectionAt);
  const auto expectDocumented = [&](std::string_view key) {
    EXPECT_NE(table.find("`" + std::string(key) + "`"), std::string::npos) << key << " (README)";
    EXPECT_TRUE(std::regex_search(
        section, std::regex("\\n\\.B[IR]? (.*[ \"])?" + std::string(key) + "([ \"\\n]|$)")))
        << key << " (manual page)";
  };
  for (std::string_view key : RunReport::kCommon) {
    expectDocumented(key);
  }
  for (const OptionSpec& option : OptionTable()) {
    if (option.work == nullptr && option.local == nullptr) {
      continue;  // help and version print no object
    }
    EXPECT_FALSE(option.jsonKeys.empty()) << option.name;
    EXPECT_NE(section.find(std::string(option.name)), std::string::npos) << option.name;
    for (std::string_view key : option.jsonKeys) {
      expectDocumented(key);
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
