/*
 * Checks how server addresses are resolved: first the list alone with an index and variables, then
 * the whole path through a call context, and last the default settings built from the environment.
 * The tables hold an address or a failure message in the same `want` column, and the loops compare
 * whichever of the two came back.
 */
#include "client/configuration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "client/service_root.h"
#include "support/scoped_env.h"

namespace quorvel {
namespace {

// One server with both kinds of variable: region accepts eu or us and defaults to eu, stage
// accepts any text and defaults to api.
ServerConfigurations TemplatedServers() {
  return {{"https://{region}.example/{stage}",
           "templated",
           {{"region", {"", "eu", {"eu", "us"}}}, {"stage", {"", "api", {}}}}}};
}

TEST(ServerConfigurations, ResolvesIndexAndVariables) {
  struct Case {
    std::string name;
    ServerConfigurations servers;
    int index;
    std::optional<ServerVariables> variables;
    std::string want;  // the address, or the failure message
  };
  // An empty value is a given value: stage set to "" leaves the address ending in a slash instead
  // of taking the default api. A placeholder with no declared variable stays in the address as it
  // is.
  const Case cases[] = {
      {"empty list", {}, 0, {}, "index 0 out of range -1"},
      {"index past the end", NewConfiguration().Servers, 2, {}, "index 2 out of range 1"},
      {"negative index", NewConfiguration().Servers, -1, {}, "index -1 out of range 1"},
      {"defaults", TemplatedServers(), 0, {}, "https://eu.example/api"},
      {"allowed value", TemplatedServers(), 0, ServerVariables{{"region", "us"}},
       "https://us.example/api"},
      {"free variable takes the empty text", TemplatedServers(), 0, ServerVariables{{"stage", ""}},
       "https://eu.example/"},
      {"value outside the list, case counts", TemplatedServers(), 0,
       ServerVariables{{"region", "EU"}},
       "the variable region in the server URL has invalid value EU. Must be [eu us]"},
      {"unknown placeholder stays", {{"https://h/{other}", "", {}}}, 0, {}, "https://h/{other}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = c.servers.URL(c.index, c.variables ? &*c.variables : nullptr);
    EXPECT_EQ(url ? *url : url.error().message, c.want);
  }
}

// In the general list, index 0 is the templated server and index 1 the second one. Box.Other has a
// list of its own, so its calls do not see the general list.
TEST(Configuration, ServerURLWithContextReadsTheContext) {
  Configuration cfg = NewConfiguration();
  cfg.Servers = TemplatedServers();
  cfg.Servers.push_back({"https://second.example", "", {}});
  cfg.OperationServers["Box.Other"] = {{"https://other.example", "", {}}};
  struct Case {
    std::string name;
    std::optional<Context> ctx;
    std::string operation;
    std::string want;
  };
  auto with = [](std::initializer_list<std::pair<ContextKey, ContextValue>> values) {
    Context ctx;
    for (const auto& [key, value] : values) {
      ctx.Set(key, value);
    }
    return ctx;
  };
  // Two cases plant a value of the wrong type under the general key (the text "bad", the bool
  // true) next to a fitting per-operation entry. They still resolve because the general key is not
  // read then. The entry with stage v2 alone gives eu and v2, as region takes its default.
  const Case cases[] = {
      {"no context", std::nullopt, "Box.Op", "https://eu.example/api"},
      {"credentials only", with({{ContextBasicAuth, BasicAuth{"id", "key"}}}), "Box.Op",
       "https://eu.example/api"},
      {"per-operation list", with({}), "Box.Other", "https://other.example"},
      {"server index", with({{ContextServerIndex, 1}}), "Box.Op", "https://second.example"},
      {"index for another operation falls back",
       with(
           {{ContextOperationServerIndices, ServerIndices{{"Box.X", 0}}}, {ContextServerIndex, 1}}),
       "Box.Op", "https://second.example"},
      {"index for this operation wins",
       with({{ContextOperationServerIndices, ServerIndices{{"Box.Op", 0}}},
             {ContextServerIndex, std::string("bad")}}),
       "Box.Op", "https://eu.example/api"},
      {"wrong index type", with({{ContextServerIndex, std::string("1")}}), "Box.Op",
       "Invalid type string should be int"},
      {"wrong per-operation index type", with({{ContextOperationServerIndices, 3}}), "Box.Op",
       "Invalid type int should be map[string]int"},
      {"variables", with({{ContextServerVariables, ServerVariables{{"region", "us"}}}}), "Box.Op",
       "https://us.example/api"},
      {"per-operation variables win",
       with({{ContextOperationServerVariables,
              OperationServerVariables{{"Box.Op", {{"stage", "v2"}}}}},
             {ContextServerVariables, true}}),
       "Box.Op", "https://eu.example/v2"},
      {"wrong variables type", with({{ContextServerVariables, ServerIndices{}}}), "Box.Op",
       "ctx value of ContextServerVariables has invalid type map[string]int should be "
       "map[string]string"},
      {"wrong per-operation variables type",
       with({{ContextOperationServerVariables, ServerVariables{}}}), "Box.Other",
       "ctx value of ContextOperationServerVariables has invalid type map[string]string should "
       "be map[string]map[string]string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = cfg.ServerURLWithContext(c.ctx ? &*c.ctx : nullptr, c.operation);
    EXPECT_EQ(url ? *url : url.error().message, c.want);
  }
}

TEST(ContextKey, PrintsWithItsPrefix) {
  EXPECT_EQ(ContextServerIndex.String(), "auth serverIndex");
}

TEST(NewConfiguration, ServesProductionThenTestFromTheServiceRoot) {
  const test::ScopedEnv env({{"QUORVEL_SERVICE_URL", "http://127.0.0.1:8089///"}});
  Configuration cfg = NewConfiguration();
  // The root's trailing slashes are cut before the path is added, so the three slashes do not show
  // up in the address.
  EXPECT_EQ(*cfg.ServerURLWithContext(nullptr, "any"), "http://127.0.0.1:8089/api");
  EXPECT_EQ(*cfg.Servers.URL(1, nullptr), "http://127.0.0.1:8089/api-test");
  EXPECT_EQ(cfg.Servers[0].Description, "Production environment");
  EXPECT_EQ(cfg.Servers[1].Description, "Test environment");
  const test::ScopedEnv empty({{"QUORVEL_SERVICE_URL", ""}});  // empty: the compiled-in root
  // cfg keeps its addresses from before, while ProductionBaseURL() sees the changed environment at
  // once. The compiled-in root is not spelled out here, so the test checks that it differs and
  // that it ends in /api.
  EXPECT_NE(ProductionBaseURL(), "http://127.0.0.1:8089/api");
  EXPECT_EQ(ProductionBaseURL().substr(ProductionBaseURL().size() - 4), "/api");
}

}  // namespace
}  // namespace quorvel
