// Runs of the built program against servers that misbehave on purpose. Each
// run must end with one "ERR: " line and exit code 2: no crash, no hang, no
// credentials sent astray, and nothing left behind in the output or
// temporary directory.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_service.h"
#include "support/files.h"
#include "support/raw_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The key is long and distinctive, so finding it in an output, a header or a body means it really
// got there and did not match by chance.
constexpr char kKey[] = "k3y-5ecret-0d9c8b7a";
constexpr char kMetadataPath[] = "/api/invoice/metadata";

// Depth 3 gives "[[[]]]": the brackets balance, so the surrounding JSON stays well formed and
// depth is the one thing wrong with it. 100,000 levels take 200,000 bytes.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// googletest builds a new fixture for each test, so tests share no directory. The rounds of a loop
// inside one test do share it, and a file left in "tmp" or "out" by one round also fails the
// rounds after it. Helper files such as upo.xml or cert.pem therefore go directly into dir_,
// beside the two directories that must stay empty.
class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Make("tmp");
    dir_.Make("out");
  }

  // A metadata download for March 2026 from `base`.
  RunResult run(const std::string& base, std::map<std::string, std::string> env = {}) {
    // These three assignments replace entries of the same name in the caller's map; other entries,
    // such as QUORVEL_IDLE_TIMEOUT in the stall test, pass through unchanged.
    env["QUORVEL_SERVICE_URL"] = base;
    env["TMPDIR"] = (dir_ / "tmp").string();
    env["TZ"] = "Europe/Warsaw";
    return RunCli({"--download-metadata", "--key-id", "id", "--key", kKey, "--range-from",
                   "2026-03-01", "--range-to", "2026-03-31", "--format", "csv", "--out-file",
                   (dir_ / "out" / "metadata.csv").string()},
                  env);
  }

  // One short error line, exit code 2, and both directories still empty.
  void expectCleanFailure(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 2) << result.err;
    // The message is cut to 300 bytes because a failing run might quote an answer of up to 50 MB.
    EXPECT_TRUE(result.err.starts_with("ERR: ")) << result.err.substr(0, 300);
    // One newline in total, together with the check that the text ends in one, means exactly one
    // complete line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE(result.err.ends_with("\n"));
    EXPECT_LT(result.err.size(), 4096u) << "the error line repeats the whole answer";
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    // The error belongs on the error stream alone; normal output may hold progress text but no
    // copy of the error.
    EXPECT_EQ(result.out.find("ERR"), std::string::npos);
    EXPECT_EQ(result.out.find(kKey), std::string::npos);
    EXPECT_EQ(result.err.find(kKey), std::string::npos);
    // is_empty throws when the directory is missing, so the program must leave both directories in
    // place as well as empty.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "temporary file left";
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << "output file left";
  }

  TempDir dir_;
};

TEST_F(HostileServerTest, OversizedAndMalformedAnswersFailCleanly) {
  // The second case puts the deep value under a key the client has no use for and follows it with
  // "invoices":5. A parser that skips the deep part without trouble still meets a number where a
  // list belongs, so the run has to fail either way.
  struct Case {
    const char* name;
    CannedAnswer answer;
  } cases[] = {
      {"100,000 levels of nesting",
       FakeService::Json(
           200, R"({"hasMore":false,"isTruncated":false,"invoices":)" + nested(100'000) + "}")},
      {"100,000 levels of nesting in an unknown key",
       FakeService::Json(200, R"({"hasMore":false,"isTruncated":false,"x":)" + nested(100'000) +
                                  R"(,"invoices":5})")},
      {"a 50 MB string",
       FakeService::Json(200,
                         R"({"hasMore":false,"isTruncated":false,"invoices":[{"invoiceNumber":")" +
                             std::string(50 << 20, 'A') + "\"}]}")},
      {"a 20 MB HTML error page",
       CannedAnswer{
           502, "text/html", "<html><body>" + std::string(20 << 20, 'x') + "</body></html>", {}}},
      {"an error record nested 100,000 deep",
       FakeService::Json(400, R"({"error":{"code":1,"description":)" + nested(100'000) + "}}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case keeps the canned answers and recorded requests of one case out
    // of the next.
    FakeService service;
    service.On("POST", kMetadataPath, c.answer);
    expectCleanFailure(run(service.BaseURL()));
  }
}

TEST_F(HostileServerTest, BrokenConnectionsFailCleanly) {
  // In the first case the body is complete JSON of 51 bytes under a promised length of 4000.
  // Parsing alone would accept it as an empty list; comparing the received size with the header is
  // what reveals the loss.
  struct Case {
    const char* name;
    RawAnswer answer;
  } cases[] = {
      {"a body shorter than its Content-Length",
       RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n"
                 "\r\n{\"hasMore\":false,\"isTruncated\":false,\"invoices\":[]}",
                 false, false}},
      {"a reset before any answer", RawAnswer{"", true, false}},
      {"a reset in the middle of the body",
       RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n"
                 "\r\n{\"hasMore\":false,",
                 true, false}},
      {"a closed connection without an answer", RawAnswer{"", false, false}},
      {"garbage instead of HTTP", RawAnswer{"\x16\x03\x01 hello\r\n\r\n", false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda refers to the case of this round. The server is local to the loop body, so it is
    // gone before the reference moves on to the next case.
    RawServer server([&](const std::string&) { return c.answer; });
    expectCleanFailure(run(server.BaseURL()));
  }
}

// A service that stops talking is given up after the idle window, with the
// transport failure's line.
TEST_F(HostileServerTest, StalledServiceIsGivenUp) {
  // The two answers stall at different stages: before the first byte, and after 17 of the 100
  // promised body bytes.
  const RawAnswer answers[] = {
      RawAnswer{"", false, true},
      RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n"
                "\r\n{\"hasMore\":false,",
                false, true},
  };
  for (const RawAnswer& answer : answers) {
    RawServer server([&](const std::string&) { return answer; });
    // The short window goes in through the environment so the test need not sit out the program's
    // own setting.
    const RunResult result = run(server.BaseURL(), {{"QUORVEL_IDLE_TIMEOUT", "1"}});
    EXPECT_EQ(result.err, "ERR: 5005: Funkcja wygenerowała wyjątek\n");
    expectCleanFailure(result);
  }
}

TEST_F(HostileServerTest, RedirectsToAnotherHostCarryNoCredentials) {
  FakeService other;  // reached as "localhost": another host to the client
  other.On("", "/", FakeService::ServiceError(401, 401, "who are you"));
  FakeService service;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + kMetadataPath;
  // Status 307 keeps the method and the body, so a client that follows it repeats the whole POST
  // at the other host. That is why the bodies are searched below as well as the headers.
  service.On("POST", kMetadataPath, FakeService::Redirect(307, elsewhere));

  expectCleanFailure(run(service.BaseURL()));
  // This has to be an ASSERT: the next line reads element 0, which does not exist if no request
  // came.
  ASSERT_EQ(service.RequestCount(), 1u);
  EXPECT_TRUE(service.Requests()[0].HasHeader("Authorization")) << "the service itself gets it";
  // The test accepts a client that refuses the redirect: the list is then empty and the loop
  // checks nothing.
  for (const RecordedRequest& request : other.Requests()) {
    EXPECT_FALSE(request.HasHeader("Authorization"));
    // The search covers the values of all headers, so a key sent under a name other than
    // Authorization is found too.
    for (const auto& [name, value] : request.headers) {
      EXPECT_EQ(value.find(kKey), std::string::npos) << name;
    }
    EXPECT_EQ(request.body.find(kKey), std::string::npos);
  }
}

TEST_F(HostileServerTest, RedirectsOutsideHttpOrInCirclesEndInAnError) {
  const fs::path secret = dir_ / "secret.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program runs.
  std::ofstream(secret) << "local file content";
  // The elements of the braced list must have one type for it to be deduced, hence the explicit
  // std::string around the literals.
  for (const std::string& location :
       {"file://" + secret.string(), std::string("ftp://127.0.0.1:1/x"),
        std::string("gopher://127.0.0.1:1/x")}) {
    SCOPED_TRACE(location);
    FakeService service;
    service.On("POST", kMetadataPath, FakeService::Redirect(302, location));
    const RunResult result = run(service.BaseURL());
    EXPECT_EQ(result.err.find("local file content"), std::string::npos);
    expectCleanFailure(result);
  }

  FakeService loop;
  // Each redirect adds an "x" to the path: /metadata, /metadatax, /metadataxx. No address comes
  // twice, so a client that merely remembers visited addresses would go on; it has to count.
  loop.On("POST", "/", [&](const RecordedRequest& request) {
    return FakeService::Redirect(307, loop.BaseURL() + request.path + "x");
  });
  expectCleanFailure(run(loop.BaseURL()));
  // Eleven requests are the first one plus at most ten followed redirects.
  EXPECT_LE(loop.RequestCount(), 11u) << "redirects are followed a bounded number of times";
}

// Verification stays on: a certificate no authority signed is refused, even
// on a loopback address and with the right name in it.
TEST_F(HostileServerTest, SelfSignedCertificateIsRefused) {
  const fs::path cert = dir_ / "cert.pem";
  const fs::path key = dir_ / "key.pem";
  // The certificate names both the address and localhost and is valid for two days, so neither a
  // wrong name nor an expired date can explain the refusal. With -nodes the private key is stored
  // unencrypted and the server can load it without a passphrase.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  // A plain bool is enough: the server side writes it, and the test reads it after the server has
  // stopped and its thread is joined.
  bool reached = false;
  server.Post(".*", [&](const httplib::Request&, httplib::Response& out) {
    reached = true;
    // The answer is a valid empty page, so a client that accepted the certificate would have
    // nothing else to fail on.
    out.set_content(R"({"hasMore":false,"isTruncated":false,"invoices":[]})", "application/json");
  });
  // Binding comes before the thread starts, because the port number is needed for the address
  // given to the program.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  const RunResult result = run("https://127.0.0.1:" + std::to_string(port));
  // listen_after_bind blocks until stop is called, so stop has to come before join. Nothing
  // between starting the thread and joining it may return early, as an ASSERT does: destroying a
  // joinable std::thread ends the whole test process.
  server.stop();
  thread.join();
  fs::remove(cert);
  fs::remove(key);
  expectCleanFailure(result);
  EXPECT_FALSE(reached) << "a request went through an unverified connection";
}

// A rendering whose answer is not what it claims ends in an ERR line that says
// what was wrong, and no document is written.
TEST_F(HostileServerTest, RenderingsThatLieAreRefused) {
  std::string page;
  // Multiples of 7919 vary the rows, so the page does not shrink the way the run of spaces below
  // does. Fewer than 4,000 rows reach 100,000 bytes, which keeps i * 7919 under 32 million, well
  // inside an int.
  for (int i = 0; page.size() < 100'000; ++i) {
    page += "<tr><td>" + std::to_string(i * 7919) + "</td></tr>\n";
  }
  const std::string zipped = Gzip(page);
  // The Content-Length sent with this half is the size of the half, so the HTTP message is
  // complete and the cut shows only while decoding gzip.
  const std::string half = zipped.substr(0, zipped.size() / 2);
  // 64 << 20 is 67,108,864 spaces. A run of one repeated byte compresses far better than 100 to 1,
  // so decoding crosses the limit that the expected message names.
  const std::string bomb = Gzip(std::string(64 << 20, ' '));
  // The head stops after a header line, without the blank line, so each case can add its own
  // length and encoding headers.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n";
  const struct {
    const char* name;
    std::string answer;
    std::string why;
  } cases[] = {
      {"gzip cut short",
       head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(half.size()) +
           "\r\n\r\n" + half,
       "gzip data of the answer ends early"},
      {"gzip bomb",
       head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
           "\r\n\r\n" + bomb,
       "answer grows past 100 times its size when decoded"},
      {"two lengths",
       head + "Content-Length: 10\r\nContent-Length: 20\r\n\r\n%PDF-1.4 and the rest",
       "answer with conflicting lengths (10 and 20)"},
  };
  WriteFile(dir_ / "upo.xml", "<Potwierdzenie/>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const std::string&) { return RawAnswer{c.answer}; });
    const RunResult result =
        RunCli({"--upo-visualize", "--key-id", "id", "--key", kKey, "--in-file",
                (dir_ / "upo.xml").string(), "--format", "pdf", "--out-file",
                (dir_ / "out" / "upo.pdf").string()},
               {{"QUORVEL_SERVICE_URL", server.BaseURL()}, {"TMPDIR", (dir_ / "tmp").string()}});
    expectCleanFailure(result);
    // Only the start of the line is compared; it ties the reason to the method and the full
    // address of the request.
    EXPECT_TRUE(result.err.starts_with("ERR: Post \"" + server.BaseURL() +
                                       "/api/invoice/upo/visualize\": " + c.why))
        << result.err;
  }
}

// An error page with a header line that looks like a success status is still
// an error page: it is not saved as the document.
TEST_F(HostileServerTest, ErrorPageIsNotTakenForADocument) {
  // The second "HTTP/1.1" line sits among the headers, so a client that takes the status from the
  // last such line would see 200 instead of 502. The 13 announced bytes match the body exactly,
  // which rules out a length error as the cause of the failure.
  RawServer server([](const std::string&) {
    return RawAnswer{
        "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nHTTP/1.1 200 OK: from cache\r\n"
        "Content-Length: 13\r\n\r\n<html></html>"};
  });
  WriteFile(dir_ / "upo.xml", "<Potwierdzenie/>");
  const RunResult result = RunCli(
      {"--upo-visualize", "--key-id", "id", "--key", kKey, "--in-file", (dir_ / "upo.xml").string(),
       "--format", "pdf", "--out-file", (dir_ / "out" / "upo.pdf").string()},
      {{"QUORVEL_SERVICE_URL", server.BaseURL()}, {"TMPDIR", (dir_ / "tmp").string()}});
  expectCleanFailure(result);
  EXPECT_EQ(result.err, "ERR: 5004: Odpowiedź serwisu QUORVEL ma nieprawidłowy format\n");
}

// Service text reaches the terminal with its control characters escaped: a
// description cannot forge a second error line or drive the terminal.
TEST_F(HostileServerTest, ServiceTextCannotForgeLines) {
  FakeService service;
  service.On(
      "POST", kMetadataPath,
      FakeService::Json(400, R"({"error":{"code":1234,"description":"bad\nERR: forged\u001b[31m",)"
                             R"("details":"\r\u009b2J\u0007"}})"));
  const RunResult result = run(service.BaseURL());
  expectCleanFailure(result);
  EXPECT_EQ(result.err.find("\nERR: forged"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
  // U+009B is the two bytes C2 9B in UTF-8, so the search is for the pair.
  EXPECT_EQ(result.err.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(result.err.find('\a'), std::string::npos);
  EXPECT_NE(result.err.find("forged"), std::string::npos) << "the text is shown, escaped";
}

// The reason phrase of a status line and the texts of an error record reach
// the "Retrying in" line and the --verbose trace escaped as well: ESC, BEL,
// an OSC title, a CSI in C1 (U+009B) or an OSC in C1 (U+009D) drive nothing.
TEST_F(HostileServerTest, RetryLineAndTraceEscapeServiceText) {
  // The literal is split after \x9b and \x9d because a hex escape takes in every hex digit that
  // follows: written together, "\x9b2" would be read as one escape.
  const std::string reason =
      "Busy \x1b]0;pwned\x07\xc2\x9b"
      "2J\xc2\x9d"
      "0;t\x07 \x1b[2J";
  RawServer server([&](const std::string&) {
    return RawAnswer{"HTTP/1.1 503 " + reason +
                         "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: 63\r\n\r\n"
                         R"({"error":{"code":503,"description":"d\u009b2J\u009d0;t\u0007"}})",
                     false, false};
  });
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    std::map<std::string, std::string> env;
    if (verbose) {
      env["QUORVEL_VERBOSE"] = "1";
    }
    env["QUORVEL_SERVICE_URL"] = server.BaseURL();
    env["TMPDIR"] = (dir_ / "tmp").string();
    env["TZ"] = "Europe/Warsaw";
    const RunResult result =
        RunCli({"--download-metadata", "--key-id", "id", "--key", kKey, "--range-from",
                "2026-03-01", "--range-to", "2026-03-31", "--format", "csv", "--out-file",
                (dir_ / "out" / "metadata.csv").string(), "--retry", "1"},
               env);
    // expectCleanFailure does not fit here, because in the verbose round the trace shares the
    // error stream with the error line.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    for (const std::string& text : {result.out, result.err}) {
      for (const std::string control : {"\x1b", "\x07", "\xc2\x9b", "\xc2\x9d"}) {
        EXPECT_EQ(text.find(control), std::string::npos) << text;
      }
    }
    EXPECT_NE(result.out.find("Retrying in 1 s: 503 Busy \\x1b]0;pwned\\x07\\u009b2J\\u009d0;t"
                              "\\x07 \\x1b[2J (retry 1 of 1)\n"),
              std::string::npos)
        << result.out;
    if (verbose) {
      EXPECT_NE(result.err.find("/api/invoice/metadata -> 503 Busy \\x1b]0;pwned\\x07\\u009b2J"),
                std::string::npos)
          << result.err;
    }
  }
}

// Whatever the memory left when a large page is decoded, running out of it is
// reported as such, never as a malformed answer of the service.
TEST_F(HostileServerTest, RunningOutOfMemoryWhileDecodingAPageIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif
  std::string page = R"({"hasMore":false,"isTruncated":false,"invoices":[)";
  for (int i = 0; i < 60000; ++i) {
    // Doubled braces print as single ones. The amounts add up: for i = 3 net 3.5 and VAT 3 give
    // gross 6.5. The number ends in i as twelve hex digits and i % 256 as two, so i = 256 gives
    // 000000000100-00.
    page += fmt::format(
        R"({}{{"invoiceType":"VAT","invoiceNumber":"FV/{}/2026","ksefNumber":"5265877635-20260302-{:012X}-{:02X}",)"
        R"("issueDate":"2026-03-02","seller":{{"identifier":"5265877635","name":"Firma {} Sp. z o.o."}},)"
        R"("buyer":{{"identifier":"1234567890","name":"Odbiorca {}"}},"currency":"PLN",)"
        R"("netAmount":{}.5,"vatAmount":{},"grossAmount":{}.5,"acquisitionDate":"2026-03-02T10:15:30Z",)"
        R"("permanentStorageDate":"2026-03-02T09:15:30Z","invoicingMode":"Online"}})",
        i > 0 ? "," : "", i, i, i % 256, i, i, i, i, 2 * i);
  }
  page += "]}";
  FakeService service;
  service.On("POST", kMetadataPath, FakeService::Json(200, page));
  // From too little memory to start up to enough for the whole run: each
  // allocation on the way fails at one of these limits.
  bool saved = false;
  // The limit rises in steps of 10 MiB, and the loop stops at the first run that succeeds.
  for (int mib = 60; mib <= 2000 && !saved; mib += 10) {
    CliSetup setup;
    setup.env = {{"QUORVEL_SERVICE_URL", service.BaseURL()},
                 {"TMPDIR", (dir_ / "tmp").string()},
                 {"TZ", "Europe/Warsaw"}};
    // The cast comes before the shift: 2000 << 20 still fits an int, but 2048 << 20 would overflow
    // if the upper bound were raised.
    setup.addressSpace = rlim_t(mib) << 20;
    setup.processors = 2;
    const RunResult result =
        StartCli({"--download-metadata", "--key-id", "id", "--key", kKey, "--range-from",
                  "2026-03-01", "--range-to", "2026-03-31", "--format", "csv", "--out-file",
                  (dir_ / "out" / "metadata.csv").string()},
                 setup)
            .Wait();
    saved = result.exitCode == 0;
    // Exit code 127 counts as "did not start" only together with the loader's message; any other
    // failure must be the out of memory line.
    if (result.exitCode == 127 &&
        result.err.find("error while loading shared libraries") != std::string::npos) {
      continue;  // too little for the program to start at all
    }
    if (!saved) {
      EXPECT_EQ(result.err, "ERR: out of memory\n") << mib << " MiB";
    }
    // The directory is emptied after each run that started, so no output carries over into the
    // next round.
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
  }
  // Without this check the test would pass even if every limit ended in a proper error and no page
  // was ever decoded.
  EXPECT_TRUE(saved) << "no limit was enough";
}

}  // namespace
}  // namespace quorvel::test
