#include "cli/command_line/new_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/scoped_env.h"

namespace quorvel::cli {
namespace {

// Builds the client against a fixed service root; nothing is sent.
class NewClientTest : public ::testing::Test {
 protected:
  const test::ScopedEnv env_{{"QUORVEL_SERVICE_URL", "http://127.0.0.1:9//"}};

  static Options withCredentials() {
    Options options;
    options.keyId = "id";
    options.key = "key";
    return options;
  }
};

TEST_F(NewClientTest, RequiresEveryCredential) {
  for (const char* missing : {"env", "keyId", "key"}) {
    Options options = withCredentials();
    std::string(missing) == "env"     ? options.env.clear()
    : std::string(missing) == "keyId" ? options.keyId.clear()
                                      : options.key.clear();
    Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
    ASSERT_FALSE(client.has_value()) << missing;
    EXPECT_EQ(client.error().message, "required parameters are missing (env, key-id or key)");
  }
}

TEST_F(NewClientTest, PicksTheEnvironment) {
  Options options = withCredentials();
  Result<std::unique_ptr<QuorvelClient>> production = newClient(options);
  ASSERT_TRUE(production.has_value());
  EXPECT_EQ((*production)->URL(), "http://127.0.0.1:9/api");

  options.env = "test";
  Result<std::unique_ptr<QuorvelClient>> test = newClient(options);
  ASSERT_TRUE(test.has_value());
  EXPECT_EQ((*test)->URL(), "http://127.0.0.1:9/api-test");
}

TEST_F(NewClientTest, RefusedProxyGivesTheFacadeError) {
  for (const char* proxy : {"   ", "proxy:8080", "127.0.0.1:3128", " http://proxy:8080"}) {
    Options options = withCredentials();
    options.proxy = proxy;
    Result<std::unique_ptr<QuorvelClient>> client = newClient(options);
    ASSERT_FALSE(client.has_value()) << proxy;
    EXPECT_EQ(client.error().message, "5001: Nieprawidłowy parametr wejściowy funkcji") << proxy;
  }
  Options options = withCredentials();
  options.proxy = "http://user:pass@proxy.example:3128";
  EXPECT_TRUE(newClient(options).has_value());
}

}  // namespace
}  // namespace quorvel::cli
