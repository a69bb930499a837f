// The HTTP client under the facade against loopback servers: connection
// reuse, proxies, redirects and limits on what an answer may hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/curl_transport.h"
#include "client/quorvel_client.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

KsefUpoVisualizeRequest UpoRequest() {
  KsefUpoVisualizeRequest r;
  r.SetUpoData("PFVQTz4=");
  r.SetOutputFormat("pdf");
  r.SetOutputLanguage("pl");
  return r;
}

// None of the proxy settings of the machine running the tests.
ScopedEnv NoProxyEnv() {
  return ScopedEnv({{"HTTP_PROXY", nullptr},
                    {"http_proxy", nullptr},
                    {"HTTPS_PROXY", nullptr},
                    {"https_proxy", nullptr},
                    {"NO_PROXY", nullptr},
                    {"no_proxy", nullptr},
                    {"REQUEST_METHOD", nullptr}});
}

std::string Details(const QuorvelClient& client) {
  return client.GetLastError() && client.GetLastError()->HasDetails()
             ? client.GetLastError()->GetDetails()
             : "";
}

TEST(Transport, ThousandRequestsShareOneConnection) {
  FakeService service;
  service.On("POST", "/api/invoice/upo/visualize",
             FakeService::Document("application/pdf", "%PDF"));
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");
  for (int i = 0; i < 1000; ++i) {
    auto document = client->KsefUpoVisualize(UpoRequest());
    ASSERT_TRUE(document.has_value()) << document.error().message;
  }
  EXPECT_EQ(service.RequestCount(), 1000u);
  EXPECT_EQ(service.Connections(), 1);
}

TEST(Transport, ExplicitProxyCarriesEveryRequest) {
  ScopedEnv env = NoProxyEnv();
  FakeService proxy;
  proxy.On("", "/api/", FakeService::Json(200, R"({"result":true})"));
  auto client = NewQuorvelClient("http://quorvel.invalid/api", "id", "key");
  ASSERT_TRUE(client->SetWebProxy(proxy.BaseURL()).has_value());
  EXPECT_FALSE(client->GetLastError().has_value());
  BoxDownloadInvoicesRequest request;
  request.SetDownloadId("d");
  auto accepted = client->BoxDownloadInvoices(request);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
  EXPECT_TRUE(*accepted);
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://quorvel.invalid/api/box/download/invoices");
  EXPECT_EQ(proxy.Requests()[0].Header("Authorization"), "Basic aWQ6a2V5");
}

TEST(Transport, ProxyFromTheEnvironment) {
  FakeService proxy;
  proxy.On("", "/", FakeService::Json(200, R"({"result":true})"));
  struct Case {
    std::string name;
    const char* http_proxy;
    const char* upper_http_proxy;
    const char* no_proxy;
    const char* request_method;
    bool proxied;
  };
  const std::string address = proxy.BaseURL();
  const Case cases[] = {
      {"upper-case HTTP_PROXY", nullptr, address.c_str(), nullptr, nullptr, true},
      {"lower-case http_proxy", address.c_str(), nullptr, nullptr, nullptr, true},
      {"NO_PROXY names the host", nullptr, address.c_str(), ".invalid", nullptr, false},
      {"NO_PROXY is *", nullptr, address.c_str(), "*", nullptr, false},
      {"HTTP_PROXY ignored under CGI", nullptr, address.c_str(), nullptr, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env = NoProxyEnv();
    ScopedEnv set({{"http_proxy", c.http_proxy},
                   {"HTTP_PROXY", c.upper_http_proxy},
                   {"NO_PROXY", c.no_proxy},
                   {"REQUEST_METHOD", c.request_method}});
    auto client = NewQuorvelClient("http://quorvel.invalid/api", "id", "key");
    size_t before = proxy.RequestCount();
    auto accepted = client->BoxUploadInvoice(BoxUploadInvoiceRequest());
    EXPECT_EQ(accepted.has_value(), c.proxied);
    EXPECT_EQ(proxy.RequestCount() - before, c.proxied ? 1u : 0u);
  }
}

TEST(Transport, LoopbackHostsSkipTheEnvironmentProxy) {
  FakeService proxy, service;
  service.On("", "/", FakeService::Json(200, R"({"result":true})"));
  ScopedEnv env = NoProxyEnv();
  ScopedEnv set({{"HTTP_PROXY", proxy.BaseURL().c_str()}});
  auto client = NewQuorvelClient(service.BaseURL(), "id", "key");
  ASSERT_TRUE(client->BoxUploadInvoice(BoxUploadInvoiceRequest()).has_value());
  EXPECT_EQ(proxy.RequestCount(), 0u);
  EXPECT_EQ(service.RequestCount(), 1u);
}

TEST(Transport, SetWebProxyChecksTheAddress) {
  struct Case {
    std::string proxy;
    std::optional<std::string> details;  // none: accepted
  };
  const Case cases[] = {
      {"http://proxy.local:3128", std::nullopt},
      {"http://user:pass@proxy.local:3128", std::nullopt},
      {"proxy.local:3128", "proxy URL must include scheme and host"},
      {"http:///path", "proxy URL must include scheme and host"},
      {"127.0.0.1:8080",
       R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
      {" http://proxy.local:3128",
       R"(parse " http://proxy.local:3128": first path segment in URL cannot contain colon)"},
      {"http://user:secret@proxy local",
       R"(parse "http://user:xxxxx@proxy local": invalid character " " in host name)"},
  };
  auto client = NewQuorvelClient("http://127.0.0.1:1/api", "id", "key");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    Status set = client->SetWebProxy(c.proxy);
    EXPECT_EQ(set.has_value(), !c.details.has_value());
    if (c.details) {
      EXPECT_EQ(set.error().message, "5001: Nieprawidłowy parametr wejściowy funkcji");
      EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
      EXPECT_EQ(client->GetLastError()->GetDetails(), *c.details);
    } else {
      EXPECT_FALSE(client->GetLastError().has_value());
    }
  }
}

TEST(Transport, RedirectToAnotherHostDropsTheCredentials) {
  ScopedEnv env = NoProxyEnv();
  FakeService service, other("127.0.0.2");
  other.On("", "/", FakeService::Document("application/pdf", "%PDF-other"));
  service.On("", "/api/invoice/upo/visualize",
             FakeService::Redirect(307, other.BaseURL() + "/elsewhere"));
  service.On("", "/api/box/", FakeService::Redirect(302, "/api/invoice/here"));
  service.On("", "/api/invoice/here", FakeService::Document("application/zip", "PK"));
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");

  auto document = client->KsefUpoVisualize(UpoRequest());
  ASSERT_TRUE(document.has_value()) << document.error().message;
  EXPECT_EQ(*document, "%PDF-other");
  ASSERT_EQ(other.RequestCount(), 1u);
  EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
  EXPECT_EQ(other.Requests()[0].method, "POST");  // 307 keeps the method and the body
  EXPECT_THAT(other.Requests()[0].body, HasSubstr("upoData"));

  auto package = client->BoxDownloadInvoicesResult("d");
  ASSERT_TRUE(package.has_value()) << package.error().message;
  auto sent = service.Requests();
  EXPECT_EQ(sent.back().target, "/api/invoice/here");
  EXPECT_EQ(sent.back().Header("Authorization"), "Basic aWQ6a2V5");  // same host: kept
}

TEST(Transport, RedirectsOnlyToWebAddressesAndNotForever) {
  ScopedEnv env = NoProxyEnv();
  FakeService service;
  service.On("", "/api/box/upload/invoice/file", FakeService::Redirect(302, "file:///etc/passwd"));
  service.On("", "/api/box/upload/invoice/ftp", FakeService::Redirect(302, "ftp://127.0.0.1/x"));
  service.On("", "/api/box/upload/invoice/loop",
             FakeService::Redirect(302, "/api/box/upload/invoice/loop"));
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");
  for (std::string id : {"file", "ftp", "loop"}) {
    SCOPED_TRACE(id);
    auto status = client->BoxUploadInvoiceStatus(id);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5005);
  }
  EXPECT_THAT(Details(*client), HasSubstr("redirects"));
  EXPECT_EQ(service.RequestCount(), 2u + 11u);
}

TEST(Transport, ErrorBodiesAreReadOnlyUpToALimit) {
  ScopedEnv env = NoProxyEnv();
  FakeService service;
  service.On("", "/api/box/upload/invoice/page",
             CannedAnswer{502, "text/html", std::string(20 << 20, 'x'), {}});
  service.On("", "/api/box/upload/invoice/huge",
             CannedAnswer{502, "text/html", std::string((1 << 20) + 1, 'x'), {}});
  service.On("", "/api/box/download/invoices/",
             CannedAnswer{200, "application/zip", std::string((1 << 20) + 1, 'z'), {}});
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");

  // A large error page is read and refused for what it is.
  EXPECT_FALSE(client->BoxUploadInvoiceStatus("page").has_value());
  EXPECT_EQ(client->GetLastError()->GetCode(), 5004);
  EXPECT_EQ(Details(*client), "decode BoxUploadInvoiceStatus answer: undefined response type");

  // Past the limit reading stops; a document streamed to a file has none.
  CurlTransport::Settings small;
  small.max_buffered_body = 1 << 20;
  client->Client().cfg.HTTPClient = std::make_shared<CurlTransport>(small);
  EXPECT_FALSE(client->BoxUploadInvoiceStatus("huge").has_value());
  EXPECT_EQ(client->GetLastError()->GetCode(), 5005);
  EXPECT_THAT(Details(*client), HasSubstr("larger than 1048576 bytes"));
  auto package = client->BoxDownloadInvoicesResult("d");
  ASSERT_TRUE(package.has_value()) << package.error().message;
  EXPECT_EQ(package->size(), (1u << 20) + 1);
}

constexpr char kStatusHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 89\r\n\r\n";
constexpr char kStatusBody[] =
    R"({"uploadId":"u","sessionId":"s","invoiceInfo":{"status":{"code":200,"description":"ok"}}})";

TEST(Transport, StalledServiceIsGivenUpAfterTheIdleWindow) {
  ScopedEnv env = NoProxyEnv();
  const std::string head = kStatusHead;
  const struct {
    const char* name;
    const char* idle;
    RawAnswer answer;
  } cases[] = {
      {"accepts and never answers", "1", RawAnswer{"", false, true}},
      {"stalls after the headers", "1", RawAnswer{head, false, true}},
      {"stalls in the body", "1", RawAnswer{head + R"({"uploadId")", false, true}},
      // Never silent for the whole window, and still slower than 1 byte/s.
      {"trickles", "2", RawAnswer{head + kStatusBody, false, false, 1500, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv idle({{"QUORVEL_IDLE_TIMEOUT", c.idle}});
    RawServer server([&](const std::string&) { return c.answer; });
    auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
    const auto start = std::chrono::steady_clock::now();
    auto status = client->BoxUploadInvoiceStatus("u");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "5005: Funkcja wygenerowała wyjątek");
    EXPECT_EQ(client->GetLastError()->GetCode(), 5005);
    EXPECT_EQ(Details(*client), "Get \"" + server.BaseURL() +
                                    "/box/upload/invoice/u\": stalled: less than 1 byte/s for " +
                                    c.idle + " s (QUORVEL_IDLE_TIMEOUT)");
    EXPECT_LT(took, std::chrono::seconds(15));
  }
}

TEST(Transport, SlowButMovingAnswersAreWaitedFor) {
  ScopedEnv env = NoProxyEnv();
  const std::string answer = std::string(kStatusHead) + kStatusBody;
  const struct {
    const char* idle;
    RawAnswer answer;
  } cases[] = {
      // 0 turns the limit off: three silent seconds are waited out.
      {"0", RawAnswer{answer, false, false, 3000, 0}},
      // Pauses shorter than the window, with data between them.
      {"1", RawAnswer{answer, false, false, 700, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle);
    ScopedEnv idle({{"QUORVEL_IDLE_TIMEOUT", c.idle}});
    RawServer server([&](const std::string&) { return c.answer; });
    auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
    auto status = client->BoxUploadInvoiceStatus("u");
    ASSERT_TRUE(status.has_value()) << Details(*client);
    EXPECT_EQ(status->GetUploadId(), "u");
  }
}

TEST(Transport, IdleWindowFromTheEnvironment) {
  const struct {
    const char* value;
    long seconds;
  } cases[] = {
      {nullptr, 120}, {"", 120},
      {"0", 0},       {"30", 30},
      {"0030", 30},   {"30s", 120},
      {"-1", 120},    {" 30", 120},
      {"1.5", 120},   {"99999999999999999999999", kMaxIdleTimeoutSeconds},
  };
  for (const auto& c : cases) {
    ScopedEnv idle({{"QUORVEL_IDLE_TIMEOUT", c.value}});
    EXPECT_EQ(IdleTimeoutFromEnvironment(), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

// A document answer with `headers` and `body` as the raw server writes it.
std::string DocumentAnswer(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n" + headers + "\r\n" + body;
}

std::string WithLength(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

std::string Chunked(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    out += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Text that compresses about as well as a rendering does.
std::string Rendering(size_t size) {
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i) {
    text += fmt::format("<tr><td>{}</td><td>{:x}</td></tr>\n", i, i * 2654435761u);
  }
  return text.substr(0, size);
}

TEST(Transport, CompressedAnswersArriveDecodedAndWhole) {
  ScopedEnv env = NoProxyEnv();
  const std::string document = Rendering(100'000);
  const std::string zipped = Gzip(document);
  const std::string zeros(1 << 20, '\0');
  const struct {
    const char* name;
    std::string answer;
    std::string expected;
  } cases[] = {
      {"gzip with a length",
       DocumentAnswer("Content-Encoding: gzip\r\n" + WithLength(zipped), zipped), document},
      {"gzip in chunks",
       DocumentAnswer("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", Chunked(zipped)),
       document},
      {"two gzip members",
       DocumentAnswer("Content-Encoding: x-gzip\r\n" + WithLength(zipped + Gzip("tail")),
                      zipped + Gzip("tail")),
       document + "tail"},
      {"a megabyte of zeros stays under the bound",
       DocumentAnswer("Content-Encoding: gzip\r\n" + WithLength(Gzip(zeros)), Gzip(zeros)), zeros},
      {"one length given twice",
       DocumentAnswer("Content-Length: 4\r\nContent-Length: 4\r\n", "%PDF"), "%PDF"},
      {"plain, said so",
       DocumentAnswer("Content-Encoding: identity\r\nContent-Length: 4\r\n", "%PDF"), "%PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const std::string&) { return RawAnswer{c.answer}; });
    auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
    auto got = client->KsefUpoVisualize(UpoRequest());
    ASSERT_TRUE(got.has_value()) << Details(*client);
    EXPECT_EQ(*got, c.expected);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_THAT(server.Requests()[0], HasSubstr("Accept-Encoding: gzip\r\n"));
  }
}

// An answer that is not what it says is refused with what was wrong, and
// nothing of it is handed on as a document.
TEST(Transport, AnswersThatLieAreRefused) {
  ScopedEnv env = NoProxyEnv();
  const std::string zipped = Gzip(Rendering(100'000));
  const std::string half = zipped.substr(0, zipped.size() / 2);
  const std::string bomb = Gzip(std::string(64 << 20, '\0'));
  const struct {
    const char* name;
    std::string answer;
    std::string why;
  } cases[] = {
      {"gzip stream cut short, whole framing by length",
       DocumentAnswer("Content-Encoding: gzip\r\n" + WithLength(half), half),
       "gzip data of the answer ends early"},
      {"gzip stream cut short, whole framing in chunks",
       DocumentAnswer("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", Chunked(half)),
       "gzip data of the answer ends early"},
      {"gzip that is not",
       DocumentAnswer("Content-Encoding: gzip\r\nContent-Length: 8\r\n", "%PDF-1.4"),
       "gzip data of the answer cannot be decoded"},
      {"64 MiB of zeros from 64 KiB",
       DocumentAnswer("Content-Encoding: gzip\r\n" + WithLength(bomb), bomb),
       "answer grows past 100 times its size when decoded (16842752 bytes from "},
      {"two lengths", DocumentAnswer("Content-Length: 4\r\nContent-Length: 8\r\n", "%PDF-1.4"),
       "answer with conflicting lengths (4 and 8)"},
      {"two lengths in one header", DocumentAnswer("Content-Length: 4, 8\r\n", "%PDF-1.4"),
       "answer with conflicting lengths (\"4, 8\")"},
      {"an encoding not asked for",
       DocumentAnswer("Content-Encoding: br\r\nContent-Length: 4\r\n", "%PDF"),
       "answer in a content encoding not asked for (\"br\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const std::string&) { return RawAnswer{c.answer}; });
    auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
    auto got = client->KsefUpoVisualize(UpoRequest());
    ASSERT_FALSE(got.has_value()) << got->size() << " bytes taken";
    EXPECT_THAT(got.error().message,
                StartsWith("Post \"" + server.BaseURL() + "/invoice/upo/visualize\": " + c.why));
    EXPECT_EQ(client->GetLastError()->GetCode(), 5004);
  }
}

// A header line of an error answer that looks like a status line is a header:
// the error page is not taken for the document.
TEST(Transport, OnlyTheFirstLineOfAnAnswerIsItsStatus) {
  ScopedEnv env = NoProxyEnv();
  for (const std::string lookalike : {"HTTP/1.1 200 OK: cached", "HTTP/2 200 : cached"}) {
    SCOPED_TRACE(lookalike);
    RawServer server([&](const std::string&) {
      return RawAnswer{"HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n" + lookalike +
                       "\r\nContent-Length: 13\r\n\r\n<html></html>"};
    });
    auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
    auto got = client->KsefUpoVisualize(UpoRequest());
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(client->GetLastError()->GetCode(), 5004);
    EXPECT_EQ(Details(*client), "decode KsefUpoVisualize answer: undefined response type");
  }
}

TEST(Transport, WholeRequestIsBounded) {
  ScopedEnv env = NoProxyEnv();
  // Ten bytes a second: 170 bytes take 17 s, within the idle window.
  RawAnswer trickle{std::string(kStatusHead) + kStatusBody, false, false, 100, 1};
  ScopedEnv limits({{"QUORVEL_IDLE_TIMEOUT", "30"}, {"QUORVEL_REQUEST_TIMEOUT", "2"}});
  RawServer server([&](const std::string&) { return trickle; });
  auto client = NewQuorvelClient(server.BaseURL(), "id", "key");
  const auto start = std::chrono::steady_clock::now();
  auto status = client->BoxUploadInvoiceStatus("u");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "5005: Funkcja wygenerowała wyjątek");
  EXPECT_EQ(status.error().network, NetworkFault::kStalled);
  EXPECT_EQ(Details(*client), "Get \"" + server.BaseURL() +
                                  "/box/upload/invoice/u\": no whole answer within 2 s "
                                  "(QUORVEL_REQUEST_TIMEOUT)");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(Transport, RequestBoundFromTheEnvironment) {
  const struct {
    const char* value;
    long seconds;
  } cases[] = {
      {nullptr, 600},
      {"", 600},
      {"0", 0},
      {"30", 30},
      {"10m", 600},
      {"-1", 600},
      {"99999999999999999999999", kMaxIdleTimeoutSeconds},
  };
  for (const auto& c : cases) {
    ScopedEnv bound({{"QUORVEL_REQUEST_TIMEOUT", c.value}});
    EXPECT_EQ(RequestTimeoutFromEnvironment(), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

// An upload redirected to where nobody listens reached the service already:
// it is not sent again, whatever --retry allows.
TEST(Transport, NoConnectionAfterARedirectIsNotNeverReached) {
  ScopedEnv env = NoProxyEnv();
  const int closedPort = [] {
    RawServer gone([](const std::string&) { return RawAnswer{}; });
    return gone.Port();
  }();
  FakeService service;
  service.On("", "/api/box/upload/invoice",
             FakeService::Redirect(307, "http://127.0.0.1:" + std::to_string(closedPort) + "/x"));
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");
  RetryPolicy& retry = client->Client().GetConfig().Retry;
  retry.retries = 2;
  retry.sleep = [](std::chrono::milliseconds) {};
  auto accepted = client->BoxUploadInvoice(BoxUploadInvoiceRequest());
  ASSERT_FALSE(accepted.has_value());
  EXPECT_EQ(service.RequestCount(), 1u);
  EXPECT_EQ(accepted.error().network, NetworkFault::kNone);
}

// "." and ".." would be taken out of the path by the HTTP client, sending the
// credentials to another address: such an id is refused before anything goes.
TEST(Transport, DotSegmentIdsAreRefusedBeforeSending) {
  ScopedEnv env = NoProxyEnv();
  FakeService service;
  service.On("", "/", FakeService::Json(404, R"({"error":{"code":404,"description":"no"}})"));
  auto client = NewQuorvelClient(service.BaseURL() + "/api", "id", "key");
  for (const std::string id : {".", ".."}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(client->BoxUploadInvoiceStatus(id).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
    EXPECT_FALSE(client->BoxUploadBatchStatus(id).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
    EXPECT_FALSE(client->BoxDownloadInvoicesResult(id).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
    EXPECT_FALSE(client->BoxDownloadInvoicesResultFile(id).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
  }
  EXPECT_EQ(service.RequestCount(), 0u);
  // Dots that are not a whole segment are an id like any other, sent as given.
  for (const std::string id : {"...", "a..", ".u"}) {
    EXPECT_FALSE(client->BoxUploadInvoiceStatus(id).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 404);
    EXPECT_EQ(service.Requests().back().target, "/api/box/upload/invoice/" + id);
  }
}

// An https service is left only for https addresses: a redirect to plain
// http is refused before the body goes out in clear.
TEST(Transport, HttpsAddressesRedirectOnlyToHttps) {
  ScopedEnv env = NoProxyEnv();
  TempDir dir;
  const std::filesystem::path cert = dir / "cert.pem";
  const std::filesystem::path key = dir / "key.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  FakeService plain;
  plain.On("", "/", FakeService::Document("application/pdf", "%PDF-plain"));
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Post("/api/invoice/upo/visualize", [&](const httplib::Request&, httplib::Response& out) {
    out.status = 307;
    out.set_header("Location", plain.BaseURL() + "/api/invoice/upo/visualize");
  });
  server.Get("/api/box/download/invoices/d", [&](const httplib::Request&, httplib::Response& out) {
    out.status = 302;
    out.set_header("Location", "/api/box/download/invoices/secure");
  });
  server.Get("/api/box/download/invoices/secure",
             [&](const httplib::Request&, httplib::Response& out) {
               out.set_content("PK-secure", "application/zip");
             });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/api";
  auto client = NewQuorvelClient(base, "id", "key");
  CurlTransport::Settings trusting;
  trusting.ca_file = cert.string();
  client->Client().cfg.HTTPClient = std::make_shared<CurlTransport>(trusting);
  auto secure = client->BoxDownloadInvoicesResult("d");
  auto clear = client->KsefUpoVisualize(UpoRequest());
  const std::string details = Details(*client);
  server.stop();
  thread.join();

  ASSERT_TRUE(secure.has_value()) << secure.error().message;
  EXPECT_EQ(*secure, "PK-secure");
  ASSERT_FALSE(clear.has_value()) << *clear;
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(details, "Post \"" + base + "/invoice/upo/visualize\": redirect to \"" +
                         plain.BaseURL() +
                         "/api/invoice/upo/visualize\" not followed: an https address is left "
                         "only for https ones");
}

TEST(Transport, ProxiesAreHttpOrHttps) {
  ScopedEnv env = NoProxyEnv();
  auto client = NewQuorvelClient("http://quorvel.invalid/api", "id", "key");
  for (const char* proxy :
       {"ftp://user:pw@proxy.local", "socks5://proxy.local:1080", "socks5h://proxy.local:1080"}) {
    SCOPED_TRACE(proxy);
    EXPECT_FALSE(client->SetWebProxy(proxy).has_value());
    EXPECT_EQ(client->GetLastError()->GetCode(), 5001);
    EXPECT_EQ(Details(*client), "proxy URL scheme must be http or https");
  }
  // From the environment the same: a SOCKS proxy that listens is not used.
  RawServer socks([](const std::string&) { return RawAnswer{}; });
  const struct {
    const char* variable;
    std::string proxy;
    std::string service;
    std::string shown;
  } cases[] = {
      {"HTTP_PROXY", "socks5://user:pw@127.0.0.1:" + std::to_string(socks.Port()),
       "http://quorvel.invalid/api", "socks5://127.0.0.1:" + std::to_string(socks.Port())},
      {"https_proxy", "SOCKS4://127.0.0.1:1", "https://quorvel.invalid/api",
       "SOCKS4://127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    ScopedEnv set({{c.variable, c.proxy.c_str()}});
    auto fresh = NewQuorvelClient(c.service, "id", "key");
    auto accepted = fresh->BoxUploadInvoice(BoxUploadInvoiceRequest());
    ASSERT_FALSE(accepted.has_value());
    EXPECT_EQ(accepted.error().message, "proxy \"" + c.shown + "\" (" + c.variable +
                                            "): only http and https proxies are supported");
  }
  EXPECT_TRUE(socks.Requests().empty());
}

// A failure's text never holds a password, wherever libcurl quotes an address.
TEST(Transport, FailuresHoldNoPassword) {
  ScopedEnv env = NoProxyEnv();
  const int closedPort = [] {
    RawServer gone([](const std::string&) { return RawAnswer{}; });
    return gone.Port();
  }();
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
  const struct {
    const char* name;
    const char* http_proxy;
    std::string service;
  } cases[] = {
      {"unreadable proxy", "http://user:S3cret-pw@[::1", "http://quorvel.invalid/api"},
      {"proxy password with a slash", "http://user:S3cret/pw@proxy", "http://quorvel.invalid/api"},
      {"password in the service address", nullptr, "http://user:S3cret-pw@" + closed + "/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv set({{"HTTP_PROXY", c.http_proxy}});
    auto client = NewQuorvelClient(c.service, "id", "key");
    auto accepted = client->BoxUploadInvoice(BoxUploadInvoiceRequest());
    ASSERT_FALSE(accepted.has_value());
    EXPECT_THAT(Details(*client), Not(HasSubstr("S3cret")));
    EXPECT_THAT(accepted.error().message, Not(HasSubstr("S3cret")));
  }
}

// The fake answers a route's own path and the paths beneath it, never another
// path that only starts with the same letters: a new endpoint beside an old
// one gets the 404 until the test gives it a route of its own.
TEST(FakeServiceTest, ARouteAnswersItsPathAndThePathsBeneathIt) {
  struct Case {
    std::string route;
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/api/invoice/visualize", "/api/invoice/visualize", 200},
      {"/api/invoice/visualize", "/api/invoice/visualize/K1", 200},
      {"/api/box/upload/", "/api/box/upload/u-1/status", 200},
      {"/api/invoice/visualize", "/api/invoice/visualize-upo", 404},
      {"/api/box/upload", "/api/box/uploads", 404},
      {"/api/box/upload/", "/api/box/upload", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.path);
    FakeService service;
    service.On("GET", c.route, FakeService::Document("application/pdf", "%PDF"));
    httplib::Client client(service.BaseURL());
    const httplib::Result answer = client.Get(c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
  }
}

}  // namespace
}  // namespace quorvel::test
