// The HTTP client under the facade against loopback servers: connection
// reuse, proxies, redirects and limits on what an answer may hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "client/curl_transport.h"
#include "client/quorvel_client.h"
#include "support/fake_service.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;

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

}  // namespace
}  // namespace quorvel::test
