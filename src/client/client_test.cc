/*
 * Runs the client against a scripted transport, so both the request sent and the reading of the
 * answer can be checked without a network. A test queues answers first, then makes its call; a
 * send takes the oldest answer and records the request in the same object, which fixture and
 * client share. One table of answers is run through both ways of decoding a record, by reading the
 * text and by taking it. Other tests call prepareRequest directly and look at the built request
 * without sending it.
 */
#include "client/client.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <deque>

#include "client/api_box.h"
#include "client/record_codec.h"

namespace quorvel {
namespace {

/// Answers from a script and keeps what was sent, without a network.
class ScriptedTransport final : public HttpTransport {
 public:
  Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
    // Recorded before the script is looked at, so a send that finds no answer still counts as
    // sent.
    sent.push_back(request);
    if (answers.empty()) {
      return Fail("no answer scripted");
    }
    Result<HttpResponse> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  void Answer(int status, std::string contentType, std::string body) {
    HttpResponse response;
    response.status_code = status;
    // Gives texts such as "404 Status", which the client uses as the message of an error status.
    response.status = std::to_string(status) + " Status";
    // An empty type leaves the header out altogether, which differs from sending it with an empty
    // value.
    if (!contentType.empty()) {
      response.headers.emplace_back("content-type", std::move(contentType));
    }
    response.body = std::move(body);
    answers.emplace_back(std::move(response));
  }

  std::vector<HttpRequest> sent;
  std::deque<Result<HttpResponse>> answers;
};

/// A record with one required key, like the service's answers.
#define TEST_ANSWER_FIELDS(REQ, OPT) REQ(Result, "result", bool)
// Decoding needs its UnmarshalJSON and JsonOf its MarshalJSON. A default one is written as
// {"result":false}.
class TestAnswer {
  QUORVEL_RECORD(TestAnswer, TEST_ANSWER_FIELDS)
};
QUORVEL_RECORD_CODEC(TestAnswer)

/// The same record, for a caller that keeps the answer's text: it takes the
/// text itself, after reading it as TestAnswer does.
class TakingAnswer {
 public:
  Status TakeJSON(std::string& text) {
    if (Status read = answer.UnmarshalJSON(text); !read) {
      return read;
    }
    // Swapped only after the read succeeded, as TakesJson demands. On failure the text is
    // untouched, so the endpoint error can still carry the body.
    kept.swap(text);
    return Ok();
  }
  bool GetResult() const { return answer.GetResult(); }

  TestAnswer answer;
  std::string kept;
};
// Reports a changed TakeJSON signature here rather than as an overload error deep inside decode.
static_assert(TakesJson<TakingAnswer>);

constexpr std::string_view kJson[] = {"application/json"};
// The part of the id after the dot, "Get", is what appears in "decode Get answer". The empty
// content type list means no Content-Type header is sent.
constexpr Operation kGet{"Test.Get", "GET", "/items/{id}", "id", {}, kJson, ""};
constexpr Operation kPost{"Test.Post", "POST", "/items", "", kJson, kJson, "item"};

class ClientTest : public ::testing::Test {
 protected:
  // transport_ has a member initializer, so it exists before this body runs. Its pointer is shared
  // with the client, which lets tests add answers and inspect requests after the client is built.
  ClientTest() {
    Configuration cfg = NewConfiguration();
    cfg.Servers = {{"https://service.test/api", "", {}}};
    cfg.UserAgent = "agent/1";
    cfg.HTTPClient = transport_;
    client_ = NewAPIClient(std::move(cfg));
    ctx_.Set(ContextBasicAuth, BasicAuth{"id", "key"});
  }

  Result<std::optional<TestAnswer>> Get(std::string_view id = "x") {
    return client_->CallForRecord<TestAnswer>(kGet, Call{&ctx_, id, nullptr, {}, ""});
  }

  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::unique_ptr<APIClient> client_;
  Context ctx_;
};

// What one case of the table below asks of an answer; `check` looks further
// at a record that comes back.
template <class Case, class Record, class Check>
void checkAnswer(const Case& c, const Result<std::optional<Record>>& answer, Check check) {
  // An empty error text means the call must succeed; a case with neither error nor record expects
  // success with no record.
  if (c.error.empty()) {
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    // Has to be an ASSERT: the lines below dereference the record, which is valid only if both
    // sides agree on its presence.
    ASSERT_EQ(answer->has_value(), c.record.has_value());
    if (c.record) {
      EXPECT_EQ((*answer)->GetResult(), *c.record);
      check(**answer);
    }
    return;
  }
  ASSERT_FALSE(answer.has_value());
  // "*" accepts whatever message comes, for cases where the wording belongs to the JSON reader.
  if (c.error != "*") {
    EXPECT_EQ(answer.error().message, c.error);
  }
  ASSERT_NE(answer.error().api, nullptr);
  // The failure must hold the whole body. In the taking run this also shows that a failed decode
  // did not consume the text.
  EXPECT_EQ(answer.error().api->Body(), c.body);
  EXPECT_EQ(answer.error().api->Model().has_value(), c.modelCode.has_value());
  ASSERT_EQ(answer.error().error != nullptr, c.modelCode.has_value());
  if (c.modelCode) {
    // The code is read by both routes, through the endpoint error's record and through the
    // failure's own Error, which must agree.
    EXPECT_EQ(answer.error().api->Model()->GetError().GetCode(), *c.modelCode);
    EXPECT_EQ(answer.error().error->GetCode(), *c.modelCode);
  }
}

TEST_F(ClientTest, MapsStatusBodyAndContentType) {
  struct Case {
    std::string name;
    int status;
    std::string contentType, body;
    std::optional<bool> record;  // the answer's `result`, when a record comes back
    std::string error;           // else the failure's message
    std::optional<int> modelCode;
  };
  // "JSON null" shows that blanks around null and a charset parameter are accepted. "error without
  // a body" expects code 0 because the record is left at its defaults, while the HTML page expects
  // no record since its type cannot be decoded.
  const Case cases[] = {
      {"record", 200, "application/json", R"({"result":true})", true, "", {}},
      {"299 is a success", 299, "application/json", R"({"result":false})", false, "", {}},
      {"empty body", 200, "application/json", "", {}, "", {}},
      {"JSON null", 200, "application/json; charset=utf-8", " null\n", {}, "", {}},
      {"problem+json counts as JSON",
       200,
       "application/problem+json; charset=utf-8",
       R"({"result":true})",
       true,
       "",
       {}},
      {"missing key",
       200,
       "application/json",
       "{}",
       {},
       "decode Get answer: no value given for required property result",
       {}},
      {"not JSON", 200, "text/plain", "ok", {}, "decode Get answer: undefined response type", {}},
      {"XML is not read into records",
       200,
       "text/xml",
       "<a/>",
       {},
       "decode Get answer: xml: the answer cannot be read as this record",
       {}},
      {"300 is an error",
       300,
       "application/json",
       R"({"error":{"code":150,"description":"wait"}})",
       {},
       "300 Status",
       150},
      {"error without a body", 404, "", "", {}, "404 Status", 0},
      {"error page in HTML",
       502,
       "text/html",
       "<html>bad gateway</html>",
       {},
       "decode Get answer: undefined response type",
       {}},
      {"error body that is no error record", 500, "application/json", "[]", {}, "*", {}},
  };
  // Every answer gives the same whether its text is read or taken; taken,
  // the record keeps it.
  for (const bool taking : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (taking ? " (taken)" : ""));
      // Queues exactly one answer for the one call that follows.
      transport_->Answer(c.status, c.contentType, c.body);
      if (taking) {
        // The check runs only for cases that bring a record back, so kept is not compared for
        // empty, null or failing answers.
        checkAnswer(c,
                    client_->CallForRecord<TakingAnswer>(kGet, Call{&ctx_, "x", nullptr, {}, ""}),
                    [&](const TakingAnswer& record) { EXPECT_EQ(record.kept, c.body); });
      } else {
        checkAnswer(c, Get(), [](const TestAnswer&) {});
      }
    }
  }
}

TEST_F(ClientTest, ServiceErrorReachesTheCallerWithItsRecord) {
  transport_->Answer(400, "application/json",
                     R"({"error":{"code":440,"description":"Duplikat","details":"FV/1"}})");
  auto answer = Get();
  ASSERT_FALSE(answer.has_value());
  const Failure& failure = answer.error();
  // The message is the status text; the service's own description is reachable only through the
  // record.
  EXPECT_EQ(failure.message, "400 Status");
  ASSERT_NE(failure.error, nullptr);
  EXPECT_EQ(failure.error->GetCode(), 440);
  EXPECT_EQ(failure.error->GetDescription(), "Duplikat");
  EXPECT_EQ(failure.error->GetDetails(), "FV/1");
}

TEST_F(ClientTest, TransportFailureIsAPlainError) {
  // Nothing is queued, so the transport itself fails. Its text comes through unchanged and without
  // an endpoint error, since no answer was read.
  auto answer = Get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "no answer scripted");
  EXPECT_EQ(answer.error().api, nullptr);
}

TEST_F(ClientTest, BuildsTheRequest) {
  // Set after the client was built: cfg is read for each request, so later changes take effect.
  client_->cfg.DefaultHeader["X-Extra"] = "1";
  transport_->Answer(200, "application/json", R"({"result":true})");
  ASSERT_TRUE(Get("a/b c").has_value());
  const HttpRequest& sent = transport_->sent.at(0);
  EXPECT_EQ(sent.method, "GET");
  // The slash in the argument becomes %2F, so "a/b c" stays one path segment, and the blank
  // becomes %20 rather than "+".
  EXPECT_EQ(sent.url, "https://service.test/api/items/a%2Fb%20c");
  EXPECT_EQ(sent.body, "");
  // Compared as a list, so the order counts: operation headers, User-Agent, then the defaults.
  const HeaderList want{
      {"Accept", "application/json"}, {"User-Agent", "agent/1"}, {"X-Extra", "1"}};
  EXPECT_EQ(sent.headers, want);
  ASSERT_TRUE(sent.basic_auth.has_value());
  EXPECT_EQ(sent.basic_auth->user, "id");
  EXPECT_EQ(sent.basic_auth->password, "key");
  // Record calls give no sink, so their bodies are expected in the response itself.
  EXPECT_EQ(sent.success_sink, nullptr);
}

TEST_F(ClientTest, JsonBodyEndsWithOneLineFeed) {
  std::optional<TestAnswer> record = TestAnswer();
  // The writer refers to record without copying it, so record must live until the call returns.
  JsonBody body = JsonOf(record);
  // An empty success body is enough here: the result has a value, though the optional inside it is
  // empty.
  transport_->Answer(200, "application/json", "");
  ASSERT_TRUE(
      client_->CallForRecord<TestAnswer>(kPost, Call{&ctx_, {}, &body, {}, ""}).has_value());
  EXPECT_EQ(transport_->sent.at(0).body, "{\"result\":false}\n");
  EXPECT_EQ(*FindHeader(transport_->sent.at(0).headers, "Content-Type"), "application/json");
}

TEST_F(ClientTest, RequiredArgumentMissingSendsNothing) {
  // The name in the message comes from the call, not from the operation: kPost names its body
  // "item", yet "thing" is reported.
  auto answer = client_->CallForRecord<TestAnswer>(kPost, Call{&ctx_, {}, nullptr, {}, "thing"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "thing is required and must be specified");
  EXPECT_EQ(answer.error().api, nullptr);
  EXPECT_TRUE(transport_->sent.empty());
}

TEST_F(ClientTest, EndpointRequestsNameTheirMissingBodyOrFile) {
  const service* box = &client_->BoxAPI;
  // Generic because the requests may return different result types; only the message matters.
  const auto message = [](const auto& answer) {
    return answer ? std::string("no failure") : answer.error().message;
  };
  // The calls run while this table is built. The second gives a file but no request record, the
  // third a record but no file, so each absent argument is tested alone.
  const std::pair<std::string, std::string> cases[] = {
      {message(ApiBoxUploadInvoiceRequest(ctx_, box).Execute()), "boxUploadInvoiceRequest"},
      {message(ApiBoxUploadBatchRequest(ctx_, box).File(0, "p.zip").Execute()), "request"},
      {message(ApiBoxUploadBatchRequest(ctx_, box).Request(BoxUploadBatchRequest()).Execute()),
       "file"},
  };
  for (const auto& [got, missing] : cases) {
    EXPECT_EQ(got, missing + " is required and must be specified");
  }
  EXPECT_TRUE(transport_->sent.empty());
}

TEST_F(ClientTest, UnresolvableAddressIsAnEndpointErrorWithItsMessageOnly) {
  // A separate context keeps the bad server index out of the fixture's ctx_.
  Context ctx;
  ctx.Set(ContextServerIndex, 4);
  auto answer = client_->CallForRecord<TestAnswer>(kGet, Call{&ctx, "x", nullptr, {}, ""});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "index 4 out of range 0");
  // Unlike a missing argument, a failed address lookup carries an endpoint error, though one
  // without a record.
  ASSERT_NE(answer.error().api, nullptr);
  EXPECT_FALSE(answer.error().api->Model().has_value());
  EXPECT_TRUE(transport_->sent.empty());
}

TEST_F(ClientTest, FormBodyGivesTypeAndLength) {
  auto request = client_->prepareRequest(&ctx_, "https://h/upload", "POST", nullptr, {}, {},
                                         {{"{}", -1, "", "request", "application/json"}});
  ASSERT_TRUE(request.has_value()) << request.error().message;
  const std::string* type = FindHeader(request->headers, "Content-Type");
  ASSERT_NE(type, nullptr);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // boundary text open.
  EXPECT_EQ(type->rfind("multipart/form-data; boundary=", 0), 0u);
  // The blank line ends the part's headers and the next line break ends its data, so the part
  // holds exactly "{}".
  EXPECT_NE(request->body.find("\r\n\r\n{}\r\n"), std::string::npos);
  EXPECT_EQ(*FindHeader(request->headers, "Content-Length"), std::to_string(request->body.size()));
}

TEST_F(ClientTest, BodyAndFormTogetherAreRefused) {
  JsonBody body = [] { return Result<std::string>("{}"); };
  // A JSON type lets the body pass setBody, so the refusal comes from the check on the form and
  // not from the content type.
  HeaderParams headers{{"Content-Type", "application/json"}};
  auto request = client_->prepareRequest(&ctx_, "https://h/x", "POST", &body, headers, {},
                                         {{"data", -1, "", "f", ""}});
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().message,
            "Cannot specify postBody and multipart form at the same time.");
}

TEST_F(ClientTest, SettingsReplaceHostSchemeAndAddQuery) {
  client_->cfg.Host = "other.test:8443";
  client_->cfg.Scheme = "http";
  QueryValues query{{"ids[]", {"1", "2"}}, {"a b", {"c&d"}}};
  auto request =
      client_->prepareRequest(nullptr, "https://h/x/a%2Fb?z=9", "GET", nullptr, {}, query, {});
  ASSERT_TRUE(request.has_value());
  // Names come out sorted, with z=9 from the address merged in. "a b" becomes "a+b" and "c&d"
  // becomes "c%26d", only the brackets in the name are unescaped, and %2F in the path survives the
  // rebuild.
  EXPECT_EQ(request->url, "http://other.test:8443/x/a%2Fb?a+b=c%26d&ids[]=1&ids[]=2&z=9");
  // A null context is allowed and simply gives no credentials.
  EXPECT_FALSE(request->basic_auth.has_value());
}

TEST(Parameters, PrintedPlainly) {
  // Text is copied without quotes or escaping; exchange applies PathEscape as a separate step.
  EXPECT_EQ(parameterValueToString(std::string("a b")), "a b");
  EXPECT_EQ(parameterValueToString(42), "42");
}

}  // namespace
}  // namespace quorvel
