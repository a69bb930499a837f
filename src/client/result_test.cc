/*
 * Checks that adding context to a failure changes its message and nothing else it carries.
 */
#include "client/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "client/client.h"
#include "client/model_error.h"

namespace quorvel {
namespace {

TEST(Wrap, KeepsWhatTheFailureCarries) {
  Error record;
  record.SetCode(440);
  record.SetDescription("Duplikat");
  record.SetDetails("FV/1");
  Failure failure = Fail("400 Bad Request");
  failure.error = std::make_shared<const Error>(record);
  failure.api = std::make_shared<const GenericOpenAPIError>("{}", "400 Bad Request", std::nullopt);
  failure.local = true;
  failure.network = NetworkFault::kDropped;

  // The inner call runs first, so the outermost context ends up leftmost. `failure` is passed by
  // copy and stays unchanged for the comparisons below.
  const Failure wrapped = Wrap("upload invoice", Wrap("send", failure));
  EXPECT_EQ(wrapped.message, "upload invoice: send: 400 Bad Request");
  ASSERT_NE(wrapped.error, nullptr);
  EXPECT_EQ(*wrapped.error, record);
  // Compares pointers: wrapping shares the endpoint error instead of cloning it.
  EXPECT_EQ(wrapped.api, failure.api);
  EXPECT_TRUE(wrapped.local);
  EXPECT_EQ(wrapped.network, NetworkFault::kDropped);
}

}  // namespace
}  // namespace quorvel
