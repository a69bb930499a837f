// The API key and a proxy password never show: not in what the program
// prints, not in any file it writes, not in its command line while it runs,
// whether the requests succeed or fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/raw_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Looked for as a plain substring, so this text must not occur by chance in ordinary output. The
// literal token in CredentialsQuotedByTheServiceAreMasked belongs to this value, so the two have
// to change together.
constexpr char kKey[] = "Zq7-secret-key-4e1f9a";
constexpr char kProxyPassword[] = "pr0xy-Pa55word";

// The tests run the built program as a child process, hand it credentials through its options or
// environment, and then search what it printed and left on disk. The temporary and the output
// directory both lie beneath dir_, so a single recursive walk reaches files written to either.
class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Make("tmp");
    dir_.Make("out");
  }

  // A command line that succeeds as it stands, with extra options put at the end. The key id has
  // to stay at index 2, because CredentialsQuotedByTheServiceAreMasked overwrites args[2].
  std::vector<std::string> metadataArgs(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--download-metadata",
                                     "--key-id",
                                     "id",
                                     "--key",
                                     kKey,
                                     "--range-from",
                                     "2026-03-01",
                                     "--range-to",
                                     "2026-03-31",
                                     "--format",
                                     "json",
                                     "--out-file",
                                     (dir_ / "out" / "metadata.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // TMPDIR leads temporary files into the tree that expectNoSecrets walks. With the system
  // default, a secret left in a temporary file would go unnoticed.
  std::map<std::string, std::string> env(const std::string& base) const {
    return {{"QUORVEL_SERVICE_URL", base},
            {"TMPDIR", (dir_ / "tmp").string()},
            {"TZ", "Europe/Warsaw"}};
  }

  // Neither secret in the run's output nor in any file beneath the test directory.
  void expectNoSecrets(const RunResult& result) {
    for (const std::string secret : {kKey, kProxyPassword}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
      // The walk happens after the run has ended, so it sees what stayed on disk, not a file that
      // was created and removed along the way.
      for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.is_regular_file()) {
          EXPECT_EQ(ReadFile(entry.path()).find(secret), std::string::npos) << entry.path();
        }
      }
    }
  }

  TempDir dir_;
};

TEST_F(SecretsTest, KeyNeverShownWhateverTheAnswer) {
  // The last answer is plain text with status 401, so there the program has no error record to
  // take its message from and must still exit with 2.
  struct Case {
    const char* name;
    CannedAnswer answer;
    int exitCode;
  } cases[] = {
      {"success", FakeService::Json(200, R"({"hasMore":false,"isTruncated":false,"invoices":[]})"),
       0},
      {"5005 error record", FakeService::ServiceError(400, 5005, "Invalid API key"), 2},
      {"401 error record", FakeService::ServiceError(401, 401, "Unauthorized"), 2},
      {"401 without a record", CannedAnswer{401, "text/plain", "denied", {}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case keeps the answer registered by the previous case from being
    // served again.
    FakeService service;
    service.On("POST", "/api/invoice/metadata", c.answer);
    const RunResult result = RunCli(metadataArgs(), env(service.BaseURL()));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    expectNoSecrets(result);
    // Files are removed only after they were searched. The next case then starts with an empty
    // output directory, and a hit there can only come from its own run.
    fs::remove_all(dir_ / "out");
    dir_.Make("out");
  }
}

TEST_F(SecretsTest, ProxyPasswordNeverShown) {
  // A proxy that refuses the credentials, then one that is not there at all.
  RawServer refusing([](const std::string&) {
    return RawAnswer{
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n",
        false, false};
  });
  // The port is read while the server exists, and the server is destroyed when the lambda returns.
  // That yields a port number that was valid a moment ago but has lost its listener.
  const int closedPort = [] {
    RawServer gone([](const std::string&) { return RawAnswer{}; });
    return gone.Port();
  }();
  for (const int port : {refusing.Port(), closedPort}) {
    SCOPED_TRACE(port);
    const std::string proxy =
        "http://user:" + std::string(kProxyPassword) + "@127.0.0.1:" + std::to_string(port);
    // The service address must not be a loopback one, or the proxy is bypassed.
    const RunResult result =
        RunCli(metadataArgs({"--proxy", proxy}), env("http://service.invalid"));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    // Without --verbose the error line comes first on standard error, so the prefix can be checked
    // at the very start. PasswordsNeverInTheTrace has to search for it instead, as trace lines may
    // come before it.
    EXPECT_TRUE(result.err.starts_with("ERR: ")) << result.err;
    expectNoSecrets(result);
  }
}

// Neither the trace nor the error line repeats a password that libcurl quotes
// from a proxy it refuses or an address it cannot reach.
TEST_F(SecretsTest, PasswordsNeverInTheTrace) {
  const int closedPort = [] {
    RawServer gone([](const std::string&) { return RawAnswer{}; });
    return gone.Port();
  }();
  const std::string credentials = "user:" + std::string(kProxyPassword) + "@";
  // Options are appended to the command line and env is laid over the fixture's environment, so a
  // case can put the password in either place.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"--proxy ftp", {"--proxy", "ftp://" + credentials + "proxy.invalid"}, {}},
      {"--proxy socks9", {"--proxy", "socks9://" + credentials + "proxy.invalid"}, {}},
      {"HTTP_PROXY unreadable", {}, {{"HTTP_PROXY", "http://" + credentials + "[::1"}}},
      {"HTTP_PROXY socks5", {}, {{"HTTP_PROXY", "socks5://" + credentials + "127.0.0.1:1"}}},
      {"password in the service address",
       {},
       {{"QUORVEL_SERVICE_URL",
         "http://" + credentials + "127.0.0.1:" + std::to_string(closedPort)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.emplace_back("--verbose");
    std::map<std::string, std::string> environment = env("http://service.invalid");
    for (const auto& [name, value] : c.env) {
      // Assignment replaces an existing entry, which the last case relies on: its
      // QUORVEL_SERVICE_URL must win over the one env() has just set.
      environment[name] = value;
    }
    const RunResult result = RunCli(metadataArgs(options), environment);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("ERR: "), std::string::npos) << result.err;
    expectNoSecrets(result);
  }
}

// Both secrets are blotted out of /proc/<pid>/cmdline once the options are
// read; the proxy here takes the request and never answers.
TEST_F(SecretsTest, SecretsGoneFromTheCommandLineOfARunningProgram) {
  // The program stays blocked on this proxy, which keeps the process alive long enough to read its
  // entry under /proc.
  RawServer silentProxy([](const std::string&) { return RawAnswer{"", false, true}; });
  std::vector<std::string> args =
      metadataArgs({"--proxy", "http://user:" + std::string(kProxyPassword) +
                                   "@127.0.0.1:" + std::to_string(silentProxy.Port())});
  CliSetup setup;
  setup.env = {{"QUORVEL_SERVICE_URL", "http://service.invalid"},
               {"TMPDIR", (dir_ / "tmp").string()},
               {"TZ", "UTC"}};
  BackgroundCli cli = StartCli(args, setup);
  ASSERT_TRUE(cli.started()) << cli.Wait().err;

  silentProxy.WaitForRequests(1);  // past reading its options, waiting on the network
  // This must be read before the signal is sent, since the /proc entry goes away with the process.
  // The arguments in it are separated by NUL bytes, which do not hinder a search within one
  // argument.
  const std::string cmdline = ReadFile("/proc/" + std::to_string(cli.pid()) + "/cmdline");
  cli.Signal(SIGTERM);
  cli.Wait();

  // An empty or foreign command line would satisfy the two absence checks below, so an option
  // known to be there is looked for first.
  EXPECT_NE(cmdline.find("--download-metadata"), std::string::npos) << "read the wrong process";
  EXPECT_EQ(cmdline.find(kKey), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find(kProxyPassword), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("user:"), std::string::npos) << "only the password is hidden";
  // Hiding the password in the argument list must not damage the copy in use, so the request that
  // reached the proxy has to carry the credentials.
  ASSERT_EQ(silentProxy.Requests().size(), 1u);
  EXPECT_NE(silentProxy.Requests()[0].find("Proxy-Authorization: Basic"), std::string::npos)
      << "the proxy credentials are still used";
}

// A service may quote back what it was sent; whatever it quotes of the
// credentials is masked, in the "ERR: " line and in the trace.
TEST_F(SecretsTest, CredentialsQuotedByTheServiceAreMasked) {
  // This part of the key id is treated as secret as well. expectNoSecrets does not know it, nor
  // the token, so both get their own checks in the loop.
  const std::string keyIdSecret = "Kid-Secret-77d0";
  const std::string keyId = "kid:" + keyIdSecret;
  // Written out as a literal, the token checks the Authorization header independently of any
  // encoder. It has to be replaced whenever keyId or kKey changes.
  const std::string token = "a2lkOktpZC1TZWNyZXQtNzdkMDpacTctc2VjcmV0LWtleS00ZTFmOWE=";
  struct Case {
    const char* name;
    CannedAnswer answer;
  } cases[] = {
      {"description", FakeService::ServiceError(401, 401, "unknown API key " + std::string(kKey))},
      {"details",
       FakeService::Json(401, R"({"error":{"code":401,"description":"refused","details":"key id )" +
                                  keyId + " key " + kKey + R"("}})")},
      {"the Basic token", FakeService::ServiceError(401, 401, "bad header Basic " + token)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.On("POST", "/api/invoice/metadata", c.answer);
    std::vector<std::string> args = metadataArgs({"--verbose"});
    // Index 2 is the value after --key-id in the list built by metadataArgs.
    args[2] = keyId;
    const RunResult result = RunCli(args, env(service.BaseURL()));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    ASSERT_EQ(service.RequestCount(), 1u);
    EXPECT_EQ(service.Requests()[0].Header("Authorization"), "Basic " + token)
        << "the credentials are sent as given";
    expectNoSecrets(result);
    EXPECT_EQ(result.err.find(keyIdSecret), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(token), std::string::npos) << result.err;
  }
  FakeService service;
  service.On("POST", "/api/invoice/metadata",
             FakeService::ServiceError(401, 401, "unknown API key " + std::string(kKey)));
  // Without --verbose standard error holds the error line alone, so it can be compared whole. Only
  // the key is replaced; the words around it and the code stay.
  const RunResult result = RunCli(metadataArgs(), env(service.BaseURL()));
  EXPECT_EQ(result.err, "ERR: unknown API key [masked] (code: 401)\n");
}

// A core dump would hold the key: the running program allows none.
TEST_F(SecretsTest, NoCoreDumpWhileRunning) {
  RawServer silent([](const std::string&) { return RawAnswer{"", false, true}; });
  CliSetup setup;
  setup.env = env("http://127.0.0.1:" + std::to_string(silent.Port()));
  BackgroundCli cli = StartCli(metadataArgs(), setup);
  ASSERT_TRUE(cli.started()) << cli.Wait().err;
  // Once a request has arrived the program is past its start-up, so the limits read next are those
  // it works under.
  silent.WaitForRequests(1);
  const std::string limits = ReadFile("/proc/" + std::to_string(cli.pid()) + "/limits");
  cli.Signal(SIGTERM);
  cli.Wait();
  const size_t line = limits.find("Max core file size");
  ASSERT_NE(line, std::string::npos) << limits;
  // "Max core file size  <soft>  <hard>  bytes"
  std::istringstream row(limits.substr(line + std::strlen("Max core file size")));
  // Read as text because a limit may also be the word "unlimited", which would not parse as a
  // number.
  std::string soft;
  std::string hard;
  row >> soft >> hard;
  EXPECT_EQ(soft, "0") << limits;
  // The hard limit matters too: with only the soft one at 0, the process could raise it again.
  EXPECT_EQ(hard, "0") << limits;
}

}  // namespace
}  // namespace quorvel::test
