// Runs of the built program with the options meant for scripts: exit codes,
// --fail-on-reject, --upload-status and the resume command, --verbose,
// --retry and --split-range, against the fake service.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/base64.h"
#include "client/timestamp.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Starts the built program as a child process, points it at an HTTP fake inside the test process,
// and compares exit code, output, saved files and the requests received with what a script would
// rely on. The helpers build canned answers, which a test registers before it starts the child
// that will ask for them. Handlers run on the fake's threads while the test thread waits for the
// child, so the two sides share state through atomics. A fake declared inside a test comes after
// the objects its handlers use, so that it is destroyed first.
constexpr char kUpo[] = "<?xml version=\"1.0\"?>\n<Potwierdzenie>UPO</Potwierdzenie>\n";

// Doubled braces come out as single ones, and the three placeholders all take `code`: 450 gives
// code 450, description "D450" and invoice number "FV/450". The tests use 200 for an accepted
// invoice and 440 or 450 for a rejected one.
std::string invoiceInfo(int code) {
  return fmt::format(R"({{"status":{{"code":{},"description":"D{}"}},"invoiceNumber":"FV/{}"}})",
                     code, code, code);
}

// A status answer with `infos` (one record, or a list for a batch) and the UPO.
CannedAnswer statusAnswer(const std::string& infos) {
  // `infos` goes in unescaped, so it must already be valid JSON. The UPO is Base64, which keeps
  // its own quotes and line breaks from ending the JSON string early.
  return FakeService::Json(200, R"({"uploadId":"u","sessionId":"S-1","invoiceInfo":)" + infos +
                                    R"(,"upo":")" + Base64Encode(kUpo) + "\"}");
}

// The interrupt tests return this after signalling the child, so the status request they answer
// never delivers a finished result.
CannedAnswer notReady() { return FakeService::ServiceError(400, 100, "Przetwarzanie w toku"); }

std::string lastLine(const std::string& out) {
  // Only one trailing newline is dropped, so "a\nb\n" gives "b". Text without a newline comes back
  // whole, and empty text stays empty. The view only looks into `out`; the return makes a copy.
  std::string_view text = out;
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  const size_t start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// The words of a resume command as a shell would split it (plain words only).
std::vector<std::string> words(const std::string& line) {
  // Extraction splits on any run of whitespace and knows nothing of quotes: 'my upo.xml' becomes
  // two words, each still carrying one quote mark.
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) {
    out.push_back(word);
  }
  return out;
}

class ScriptsTest : public ::testing::Test {
 protected:
  // The child runs with this directory as its working directory, so tests can name the input
  // simply as invoice.xml. The batch uploads send the same file, as the fake does not look inside
  // it.
  void SetUp() override { WriteFile(dir_ / "invoice.xml", "<Faktura/>"); }

  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                const std::function<void(pid_t)>& started = nullptr) {
    // emplace leaves an existing key alone, so a test that passes its own QUORVEL_SERVICE_URL
    // reaches its own fake and not `service_`.
    env.emplace("QUORVEL_SERVICE_URL", service_.BaseURL());
    env.emplace("TZ", "UTC");
    CliSetup setup;
    setup.env = std::move(env);
    setup.cwd = dir_.string();
    // Resume commands begin with the name the program was started under, so a fixed name lets
    // tests compare the whole printed line.
    setup.argv0 = "quorvel-cli";
    BackgroundCli cli = StartCli(args, setup);
    // The callback has to run between start and Wait, because Wait returns only once the run is
    // over and a test may need the pid to signal the child in the middle of it. It is skipped if
    // the child did not start.
    if (started && cli.started()) {
      started(cli.pid());
    }
    return cli.Wait();
  }

  FakeService service_;
  TempDir dir_;
};

TEST_F(ScriptsTest, FailOnRejectGivesThreeAndTheSameLines) {
  struct Case {
    const char* name;
    std::string command;
    std::string infos;
    // Expected exit code with --fail-on-reject; without the flag every case here expects 0. An
    // empty batch list counts as a rejection, since nothing in it was accepted.
    int withFlag;
  } cases[] = {
      {"accepted invoice", "--upload-invoice", invoiceInfo(200), 0},
      {"rejected invoice", "--upload-invoice", invoiceInfo(450), 3},
      {"batch all accepted", "--upload-batch",
       "[" + invoiceInfo(200) + "," + invoiceInfo(200) + "]", 0},
      {"batch one rejected", "--upload-batch",
       "[" + invoiceInfo(200) + "," + invoiceInfo(440) + "]", 3},
      {"batch listing nothing", "--upload-batch", "[]", 3},
  };
  // The path works as a prefix, so this one answer serves both the invoice and the batch upload.
  service_.On("POST", "/api/box/upload/", FakeService::Json(200, R"({"result":true})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.On("GET", "/api/box/upload/", statusAnswer(c.infos));
    const std::vector<std::string> args = {c.command, "--key-id",  "kid",        "--key",
                                           "k",       "--in-file", "invoice.xml"};
    const RunResult plain = run(args);
    // The flag goes into a copy, so both runs share all other arguments and any difference between
    // them comes from the flag.
    std::vector<std::string> flagged = args;
    flagged.push_back("--fail-on-reject");
    const RunResult strict = run(flagged);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(strict.exitCode, c.withFlag) << strict.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(strict.err, "");
    // Only the upload id differs between the two runs.
    const std::regex id("Upload id: +[0-9a-f-]+\n");
    // Each run gets a new upload id, so that line is cut from both outputs before they are
    // compared.
    EXPECT_EQ(std::regex_replace(strict.out, id, ""), std::regex_replace(plain.out, id, ""));
    EXPECT_TRUE(plain.out.ends_with("Done\n")) << plain.out;
  }
}

TEST_F(ScriptsTest, UploadStatusFetchesTheOutcomeOfAnEarlierUpload) {
  // No answer is registered for a POST, as the command should only ask for a status. The batch
  // path answers with a list, even for a single invoice.
  service_.On("GET", "/api/box/upload/batch/", statusAnswer("[" + invoiceInfo(450) + "]"));
  const RunResult batch = run({"--upload-status", "--upload-id", "b-1", "--batch", "--key-id",
                               "kid", "--key", "k", "--out-file", "upo.xml", "--fail-on-reject"});
  // The rejected invoice sets the exit code to 3, but the UPO is still saved and the output still
  // ends with Done.
  EXPECT_EQ(batch.exitCode, 3) << batch.err;
  EXPECT_EQ(batch.out,
            "Upload id:    b-1\n"
            "Waiting for results...\n"
            "Invoice status code:        450\n"
            "Invoice status description: D450\n"
            "Invoice status details:     \n"
            "Session id:   S-1\n"
            "UPO saved to: upo.xml\n"
            "Done\n");
  EXPECT_EQ(ReadFile(dir_ / "upo.xml"), kUpo);
  const std::vector<RecordedRequest> requests = service_.Requests();
  // ASSERT leaves the test here if the count is wrong, which keeps the next line from indexing an
  // empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/box/upload/batch/b-1");

  // Key and key id are both given, so the upload id is the one thing missing.
  const RunResult missing = run({"--upload-status", "--key-id", "kid", "--key", "k"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "ERR: upload id not specified\n");
}

// Interrupted while it waits, the upload leaves the command that resumes it as
// its last line; that command (with the key added) saves the UPO.
TEST_F(ScriptsTest, InterruptedUploadIsResumedByThePrintedCommand) {
  // Zero means the pid is not known yet. The test thread stores it from the `started` callback,
  // and the handler reads it on a thread of the service.
  std::atomic<pid_t> child{0};
  service_.On("POST", "/api-test/box/upload/invoice", FakeService::Json(200, R"({"result":true})"));
  service_.On("GET", "/api-test/box/upload/invoice/", [&](const RecordedRequest&) {
    // The first status request can arrive before the pid is stored, so the handler polls for it,
    // up to 1000 times with 1 ms between tries.
    for (int i = 0; i < 1000 && child.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The signal goes out before the answer, so it reaches the program while it is still waiting
    // for the result.
    kill(child.load(), SIGINT);
    return notReady();
  });
  const RunResult interrupted =
      run({"--upload-invoice", "--env", "test", "--key-id", "kid", "--key", "sekret", "--in-file",
           "invoice.xml", "--out-file", "my upo.xml"},
          {}, [&](pid_t pid) { child = pid; });
  // The exit code follows the shell convention of 128 plus the signal number: SIGINT is 2, so 130.
  EXPECT_EQ(interrupted.exitCode, 128 + SIGINT) << interrupted.err;
  // The match holds iterators into `interrupted.out`, not copies, so `id` is usable only as long
  // as that string lives unchanged.
  const std::smatch id = [&] {
    std::smatch match;
    std::regex_search(interrupted.out, match, std::regex("Upload id:    ([0-9a-f-]{36})\n"));
    return match;
  }();
  ASSERT_FALSE(id.empty()) << interrupted.out;
  const std::string resume = lastLine(interrupted.out);
  // The path has a blank and must be printed in quotes to survive a shell. The key is left out of
  // the command, which is why the resumed run below has to add it.
  EXPECT_EQ(resume, "quorvel-cli --env test --key-id kid --upload-status --upload-id " +
                        id[1].str() + " --out-file 'my upo.xml'");
  EXPECT_NE(interrupted.out.find("\nTo fetch the result later, run (add --key or set "
                                 "QUORVEL_KEY):\n"),
            std::string::npos)
      << interrupted.out;
  EXPECT_EQ(interrupted.out.find("sekret"), std::string::npos);
  // With no file left by the interrupted run, the UPO read at the end can only come from the
  // resumed one.
  EXPECT_FALSE(fs::exists(dir_ / "my upo.xml"));

  // Registering the same path again replaces the handler that sends the signal, so the resumed run
  // gets a finished result.
  service_.On("GET", "/api-test/box/upload/invoice/", statusAnswer(invoiceInfo(200)));
  std::vector<std::string> again = words(resume);
  ASSERT_GE(again.size(), 2u);
  again.erase(again.begin());  // the program's name
  // The quoted path, which `words` cuts in two, goes back in whole.
  ASSERT_EQ(again.back(), "upo.xml'");
  // The list ends in "'my" and "upo.xml'". The second piece is dropped and the first overwritten
  // with the real path, without quotes because no shell is involved here.
  again.pop_back();
  again.back() = "my upo.xml";
  again.insert(again.end(), {"--key", "sekret"});
  const RunResult resumed = run(again);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(ReadFile(dir_ / "my upo.xml"), kUpo);
  EXPECT_EQ(service_.Requests().back().path, "/api-test/box/upload/invoice/" + id[1].str());
}

// A resume command longer than a page (a long key id) and a program installed
// under a path with a blank: the interrupt still leaves the whole command,
// which a shell runs as it is.
TEST_F(ScriptsTest, LongResumeCommandOfAProgramWithABlankInItsPath) {
  const fs::path bin = dir_ / "my apps";
  fs::create_directories(bin);
  // The link lets the shell further down start the real program through a path with a blank in it.
  fs::create_symlink(QUORVEL_CLI_PATH, bin / "quorvel-cli");
  std::atomic<pid_t> child{0};
  service_.On("POST", "/api-test/box/upload/invoice", FakeService::Json(200, R"({"result":true})"));
  service_.On("GET", "/api-test/box/upload/invoice/", [&](const RecordedRequest&) {
    for (int i = 0; i < 1000 && child.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child.load(), SIGTERM);
    return notReady();
  });
  // 5000 characters make the resume line longer than a 4096-byte page.
  const std::string keyId(5000, 'k');
  const std::string program = (bin / "quorvel-cli").string();
  std::map<std::string, std::string> env = {{"QUORVEL_SERVICE_URL", service_.BaseURL()},
                                            {"TZ", "UTC"}};
  // The fixture's `run` always sets the name to quorvel-cli, so this test fills in its own setup
  // to start the program under the full path.
  CliSetup setup;
  setup.env = env;
  setup.cwd = dir_.string();
  setup.argv0 = program;
  BackgroundCli cli = StartCli({"--upload-invoice", "--env", "test", "--key-id", keyId, "--key",
                                "sekret", "--in-file", "invoice.xml"},
                               setup);
  ASSERT_TRUE(cli.started());
  child = cli.pid();
  const RunResult interrupted = cli.Wait();
  EXPECT_EQ(interrupted.exitCode, 128 + SIGTERM) << interrupted.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(interrupted.out, id, std::regex("Upload id:    ([0-9a-f-]{36})\n")))
      << interrupted.out;
  const std::string resume = lastLine(interrupted.out);
  EXPECT_EQ(resume, "'" + program + "' --env test --key-id " + keyId +
                        " --upload-status --upload-id " + id[1].str());

  // The line, run by a shell with the key in the environment, fetches the outcome.
  service_.On("GET", "/api-test/box/upload/invoice/", statusAnswer(invoiceInfo(200)));
  WriteFile(dir_ / "resume.sh", resume + "\n");
  // env -i empties the environment, so the key reaches the program only through QUORVEL_KEY and
  // the printed line runs unedited. The output goes to a file so that a failed check can show it.
  const std::string shell = fmt::format(
      "cd '{}' && env -i PATH=/usr/bin:/bin TZ=UTC QUORVEL_SERVICE_URL={} QUORVEL_KEY=sekret "
      "sh resume.sh >resumed.out 2>&1",
      dir_.string(), service_.BaseURL());
  EXPECT_EQ(std::system(shell.c_str()), 0) << ReadFile(dir_ / "resumed.out");
  EXPECT_TRUE(ReadFile(dir_ / "resumed.out").ends_with("Done\n")) << ReadFile(dir_ / "resumed.out");
}

// A connection lost after the upload may have reached the service leaves the
// command that resumes it as the last line; that command saves the UPO. A
// connection never made leaves none: the upload can simply be sent again.
TEST_F(ScriptsTest, DroppedUploadIsResumedByThePrintedCommand) {
  struct Case {
    const char* name;
    const char* command;
    const char* kind;  // "invoice" or "batch"
    bool dropUpload;   // else the first status request is dropped
  } cases[] = {
      {"invoice, upload answer lost", "--upload-invoice", "invoice", true},
      {"invoice, status answer lost", "--upload-invoice", "invoice", false},
      {"batch, upload answer lost", "--upload-batch", "batch", true},
      {"batch, status answer lost", "--upload-batch", "batch", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every answer of the lost kind is dropped during the first run: libcurl
    // itself sends a request once more when a reused connection dies silently.
    // What the handlers use is declared first, so that the service's threads
    // stop before it goes.
    std::atomic<bool> losing{true};
    const std::string upload = std::string("/api/box/upload/") + c.kind;
    const CannedAnswer accepted = FakeService::Json(200, R"({"result":true})");
    // `kind` is a plain C string, so it is turned into a std::string to compare the text and not
    // the pointers. A batch needs its record inside a list.
    const CannedAnswer status = statusAnswer(
        c.kind == std::string("batch") ? "[" + invoiceInfo(200) + "]" : invoiceInfo(200));
    FakeService service;
    // Just one of the two paths loses its answers in a given case. When the upload answer is
    // dropped, the status path would still reply, so the lost upload alone ends the first run.
    service.On("POST", upload, [&](const RecordedRequest&) {
      return losing && c.dropUpload ? FakeService::Dropped() : accepted;
    });
    service.On("GET", upload + "/", [&](const RecordedRequest&) {
      return losing && !c.dropUpload ? FakeService::Dropped() : status;
    });
    const std::map<std::string, std::string> env = {{"QUORVEL_SERVICE_URL", service.BaseURL()}};
    const RunResult lost = RunCli({c.command, "--key-id", "kid", "--key", "sekret", "--in-file",
                                   "invoice.xml", "--out-file", "upo.xml"},
                                  env, dir_.string(), "quorvel-cli");
    // The first run is over by now, so the resumed one gets the real answers from the same service
    // and address.
    losing = false;
    EXPECT_EQ(lost.exitCode, 2);
    EXPECT_EQ(lost.err, "ERR: 5005: Funkcja wygenerowała wyjątek\n");
    std::smatch id;
    ASSERT_TRUE(std::regex_search(lost.out, id, std::regex("Upload id:    ([0-9a-f-]{36})\n")))
        << lost.out;
    const std::string batchFlag = c.kind == std::string("batch") ? " --batch" : "";
    // The environment is printed as prod although none was given. The output path has no blank and
    // stands unquoted, so `words` can split this line without repair.
    EXPECT_TRUE(
        lost.out.ends_with("To fetch the result later, run (add --key or set QUORVEL_KEY):\n"
                           "quorvel-cli --env prod --key-id kid --upload-status --upload-id " +
                           id[1].str() + batchFlag + " --out-file upo.xml\n"))
        << lost.out;
    EXPECT_FALSE(fs::exists(dir_ / "upo.xml"));

    std::vector<std::string> again = words(lastLine(lost.out));
    again.erase(again.begin());
    again.insert(again.end(), {"--key", "sekret"});
    const RunResult resumed = RunCli(again, env, dir_.string(), "quorvel-cli");
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(ReadFile(dir_ / "upo.xml"), kUpo);
    EXPECT_EQ(service.Requests().back().path, upload + "/" + id[1].str());
    // The next case checks that its lost run saved nothing, which a leftover file would spoil.
    fs::remove(dir_ / "upo.xml");
  }

  std::string refused;
  {
    FakeService closed;
    // The address outlives the service. Once the block ends the port is closed, so the connection
    // is refused and the upload never leaves the program.
    refused = closed.BaseURL();
  }
  const RunResult unsent = RunCli({"--upload-invoice", "--key-id", "kid", "--key", "k", "--in-file",
                                   "invoice.xml", "--out-file", "upo.xml"},
                                  {{"QUORVEL_SERVICE_URL", refused}}, dir_.string());
  EXPECT_EQ(unsent.exitCode, 2);
  EXPECT_EQ(unsent.out.find("To fetch the result later"), std::string::npos) << unsent.out;
}

TEST_F(ScriptsTest, VerboseShowsTheTransportsReasonAndNeverTheKey) {
  // A port that nothing listens on: bound, then closed.
  std::string refused;
  {
    FakeService closed;
    refused = closed.BaseURL();
  }
  const std::vector<std::string> args = {
      "--upo-visualize", "--key-id", "kid", "--key",      "sekret-key", "--in-file",
      "invoice.xml",     "--format", "pdf", "--out-file", "upo.pdf"};
  for (const auto& [how, env] :
       std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
           {"option", {{"QUORVEL_SERVICE_URL", refused}}},
           {"environment", {{"QUORVEL_SERVICE_URL", refused}, {"QUORVEL_VERBOSE", "1"}}}}) {
    SCOPED_TRACE(how);
    std::vector<std::string> line = args;
    // The other round sets QUORVEL_VERBOSE instead, and both must give the same report.
    if (how == "option") {
      line.push_back("--verbose");
    }
    const RunResult run = RunCli(line, env, dir_.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("* POST " + refused + "/api/invoice/upo/visualize failed"))
        << run.err;
    EXPECT_NE(run.err.find("* details: "), std::string::npos) << run.err;
    // Without its first letter the word matches both "Connect" and "connect".
    EXPECT_NE(run.err.find("onnect"), std::string::npos) << run.err;  // libcurl's words
    EXPECT_TRUE(run.err.ends_with("\nERR: 5005: Funkcja wygenerowała wyjątek\n")) << run.err;
    EXPECT_EQ(run.err.find("sekret"), std::string::npos) << run.err;
  }
  // Without it, only the ERR line.
  const RunResult quiet = RunCli(args, {{"QUORVEL_SERVICE_URL", refused}}, dir_.string());
  EXPECT_EQ(quiet.err, "ERR: 5005: Funkcja wygenerowała wyjątek\n");
}

std::vector<std::string> metadataArgs(std::vector<std::string> more) {
  std::vector<std::string> args = {"--download-metadata",
                                   "--key-id",
                                   "kid",
                                   "--key",
                                   "k",
                                   "--range-from",
                                   "2026-03-01",
                                   "--range-to",
                                   "2026-03-31",
                                   "--format",
                                   "json",
                                   "--out-file",
                                   "m.json"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The Retry-After header asks for a one-second pause, which the retry test measures and also
// expects in the printed lines.
CannedAnswer rateLimited() {
  CannedAnswer answer = FakeService::ServiceError(429, 429, "Too many requests");
  answer.headers.emplace_back("Retry-After", "1");
  return answer;
}

TEST_F(ScriptsTest, RetrySurvivesRateLimitsAndObeysRetryAfter) {
  const CannedAnswer empty =
      FakeService::Json(200, R"({"hasMore":false,"isTruncated":false,"invoices":[]})");
  // Queued answers are used up before the registered one. The run therefore sees 429, 429 and then
  // the empty page, which makes three requests.
  service_.Enqueue(rateLimited());
  service_.Enqueue(rateLimited());
  service_.On("POST", "/api/invoice/metadata", empty);
  const auto start = std::chrono::steady_clock::now();
  const RunResult retried = run(metadataArgs({"--retry", "3"}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(retried.exitCode, 0) << retried.err;
  // Two pauses of one second each give the lower bound. There is no upper bound, so a slow machine
  // does not fail the test.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_EQ(service_.RequestCount(), 3u);
  EXPECT_EQ(retried.out,
            "Time range:           2026-03-01 - 2026-03-31\n"
            "Subject type:         Subject2\n"
            "Downloading metadata...\n"
            "Retrying in 1 s: 429 Too Many Requests (retry 1 of 3)\n"
            "Retrying in 1 s: 429 Too Many Requests (retry 2 of 3)\n"
            "Metadata saved to:    m.json\n"
            "Done\n");

  // Without --retry the first 429 ends the run; with too few retries the last one does.
  service_.Enqueue(rateLimited());
  const RunResult once = run(metadataArgs({}));
  EXPECT_EQ(once.exitCode, 2);
  EXPECT_EQ(once.err, "ERR: Too many requests (code: 429)\n");
  // The first 429 uses up the single retry and the second ends the run, so the queue is empty
  // again afterwards.
  service_.Enqueue(rateLimited());
  service_.Enqueue(rateLimited());
  const RunResult short_of = run(metadataArgs({"--retry", "1"}));
  EXPECT_EQ(short_of.exitCode, 2);
  EXPECT_EQ(short_of.err, "ERR: Too many requests (code: 429)\n");
}

// A service that sends nothing for longer than QUORVEL_IDLE_TIMEOUT is given
// up on and, with --retry, asked again. (libcurl measures the speed over the
// last few seconds, so a 1-second window takes some seconds to run out.)
TEST_F(ScriptsTest, RetryAsksAgainAfterAStalledRequest) {
  // Odd calls hang until a later call or the test lets them go.
  std::atomic<int> calls{0};
  // Holds the highest call number allowed to finish. Call 1 waits until call 2 sets this to 2;
  // call 3, from the run without --retry, waits until the test sets it to 3.
  std::atomic<int> released{0};
  FakeService service;
  service.On("POST", "/api/invoice/metadata", [&](const RecordedRequest&) {
    const int call = ++calls;
    if (call % 2 == 1) {
      // The deadline keeps a hung call from blocking its service thread for good if no later call
      // comes to release it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (released < call && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      released = call;
    }
    return FakeService::Json(200, R"({"hasMore":false,"isTruncated":false,"invoices":[]})");
  });
  const std::map<std::string, std::string> env = {
      {"QUORVEL_SERVICE_URL", service.BaseURL()}, {"QUORVEL_IDLE_TIMEOUT", "1"}, {"TZ", "UTC"}};
  const RunResult retried = RunCli(metadataArgs({"--retry", "2"}), env, dir_.string());
  EXPECT_EQ(retried.exitCode, 0) << retried.err;
  EXPECT_EQ(retried.out,
            "Time range:           2026-03-01 - 2026-03-31\n"
            "Subject type:         Subject2\n"
            "Downloading metadata...\n"
            "Retrying in 1 s: no answer in time (retry 1 of 2)\n"
            "Metadata saved to:    m.json\n"
            "Done\n");
  EXPECT_EQ(calls.load(), 2);

  const RunResult once = RunCli(metadataArgs({}), env, dir_.string());
  // No further request will free call 3, so the test does it; otherwise the handler would hold on
  // until its 60-second deadline.
  released = 3;
  EXPECT_EQ(once.exitCode, 2);
  EXPECT_EQ(once.err, "ERR: 5005: Funkcja wygenerowała wyjątek\n");
  EXPECT_EQ(calls.load(), 3);
}

TEST_F(ScriptsTest, UploadIsNotRetriedOnceItReachedTheService) {
  service_.Enqueue(FakeService::ServiceError(503, 503, "Unavailable"));
  const RunResult run_ = run({"--upload-invoice", "--key-id", "kid", "--key", "k", "--in-file",
                              "invoice.xml", "--retry", "3"});
  EXPECT_EQ(run_.exitCode, 2);
  EXPECT_EQ(run_.err, "ERR: Unavailable (code: 503)\n");
  // One request despite --retry 3 shows that the invoice was not sent a second time, which could
  // have filed it twice.
  EXPECT_EQ(service_.RequestCount(), 1u);
}

// A service that holds 5,000 invoices over March and answers at most 1,000 of
// any range, saying the rest is cut off.
class TruncatingService {
 public:
  static constexpr int kInvoices = 5000;
  static constexpr int kLimit = 1000;

  TruncatingService() {
    const Timestamp first = *ParseRfc3339("2026-03-01T00:00:00Z");
    for (int i = 0; i < kInvoices; ++i) {
      Timestamp at = first;
      // The last invoice falls 4999 * 500 = 2,499,500 seconds after the first, on 29 March at
      // 22:18:20, so all lie within the range asked for. Times rise strictly with the index and no
      // two are equal.
      at.unix_seconds += static_cast<int64_t>(i) * 500;  // about 29 days in all
      times_.push_back(at.unix_seconds);
      // The index appears as twelve hex digits and its remainder by 256 as two: 300 ends in
      // 00000000012C-2C. The numbers are unique, so a lost or repeated invoice shows up in the
      // comparison.
      numbers_.push_back(fmt::format("5265877635-20260301-{:012X}-{:02X}", i, i % 256));
      json_.push_back(
          fmt::format(R"({{"invoiceType":"VAT","invoiceNumber":"FV/{}","ksefNumber":"{}",)"
                      R"("issueDate":"2026-03-01","seller":{{"identifier":"1","name":"S"}},)"
                      R"("buyer":{{"identifier":"2","name":"B"}},"currency":"PLN","netAmount":1,)"
                      R"("vatAmount":0,"grossAmount":1,"acquisitionDate":"{}",)"
                      R"("permanentStorageDate":"{}","invoicingMode":"Online"}})",
                      i, numbers_.back(), FormatRfc3339(at), FormatRfc3339(at)));
    }
  }

  void Serve(FakeService& service) {
    // The handler keeps `this`, so the object must stay in place and outlive the service it is
    // registered with.
    service.On("POST", "/api/invoice/metadata",
               [this](const RecordedRequest& request) { return page(request); });
  }

  const std::vector<std::string>& numbers() const { return numbers_; }

 private:
  CannedAnswer page(const RecordedRequest& request) {
    const nlohmann::json query = nlohmann::json::parse(request.body);
    const int64_t from = ParseRfc3339(query["range"]["from"].get<std::string>())->unix_seconds;
    const int64_t to = ParseRfc3339(query["range"]["to"].get<std::string>())->unix_seconds;
    const int offset = query["pageOffset"];
    const int size = query["pageSize"];
    std::vector<int> matching;
    for (int i = 0; i < kInvoices; ++i) {
      // Both ends of the range are included, so two parts sharing a boundary second would both
      // return an invoice stored at that second.
      if (times_[i] >= from && times_[i] <= to) {
        matching.push_back(i);
      }
    }
    const int shown = std::min<int>(static_cast<int>(matching.size()), kLimit);
    // `pageOffset` counts pages, not records: page 2 of size 250 starts at record 500. The cap
    // keeps a page past the end empty instead of reading beyond the list.
    const int begin = std::min(offset * size, shown);
    const int end = std::min(begin + size, shown);
    std::string body = "[";
    for (int k = begin; k < end; ++k) {
      body += (k == begin ? "" : ",") + json_[matching[k]];
    }
    // `hasMore` looks at all matches, not just the 1,000 that can be shown. With 5000 matches and
    // pages of 250, page 0 has more but is not truncated, while page 3 ends at 1000 and is both.
    // With 800 matches the last page is neither.
    const bool hasMore = end < static_cast<int>(matching.size());
    const bool truncated = hasMore && end >= shown;
    return FakeService::Json(200, fmt::format(R"({{"hasMore":{},"isTruncated":{},"invoices":{}]}})",
                                              hasMore, truncated, body));
  }

  std::vector<int64_t> times_;
  std::vector<std::string> numbers_;
  std::vector<std::string> json_;
};

TEST_F(ScriptsTest, SplitRangeFetchesEveryInvoiceOnceInOrder) {
  TruncatingService truncating;
  FakeService service;  // after what its handler uses: its threads stop first
  truncating.Serve(service);
  const std::map<std::string, std::string> env = {{"QUORVEL_SERVICE_URL", service.BaseURL()}};
  // The whole month holds five times the limit, so without --split-range the run must fail rather
  // than save a partial list.
  const RunResult whole = run(metadataArgs({}), env);
  EXPECT_EQ(whole.exitCode, 2);
  EXPECT_EQ(whole.err, "ERR: time range is too big, try again with smaller one\n");

  const RunResult split = run(metadataArgs({"--split-range"}), env);
  ASSERT_EQ(split.exitCode, 0) << split.err;
  const nlohmann::json saved = nlohmann::json::parse(ReadFile(dir_ / "m.json"));
  std::vector<std::string> numbers;
  for (const auto& invoice : saved["invoices"]) {
    numbers.push_back(invoice["ksefNumber"]);
  }
  // Comparing the whole lists catches a missing invoice, a duplicate and a wrong order at once.
  EXPECT_EQ(numbers, truncating.numbers());
  // The parts are shown as they are fetched.
  EXPECT_NE(split.out.find("\nRange 2026-03-01 00:00:00 - 2026-03-16 11:59:59\n"),
            std::string::npos)
      << split.out;
  EXPECT_TRUE(split.out.ends_with("\nMetadata saved to:    m.json\nDone\n")) << split.out;
}

}  // namespace
}  // namespace quorvel::test
