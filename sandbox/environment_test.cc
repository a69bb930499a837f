/*
 * Drives the environment directly, without handlers or HTTP, and covers the poll countdown, the
 * job limit and selection by time. Jobs are mostly empty, since these tests look at bookkeeping
 * rather than at documents.
 */
#include "environment.h"

#include <gtest/gtest.h>

namespace quorvel::sandbox {
namespace {

// Three polls of "a" use up its two pending ones and reach ready, while "b" still has its own
// countdown untouched.
TEST(EnvironmentTest, PendingPollsAreUsedUpPerIdThenTheJobIsReady) {
  Environment env({});
  UploadJob job;
  job.polls_left = 2;
  job.session_id = "S";
  ASSERT_EQ(env.AddUpload(UploadKind::kInvoice, "a", job), AddResult::kAdded);
  ASSERT_EQ(env.AddUpload(UploadKind::kInvoice, "b", job), AddResult::kAdded);
  EXPECT_EQ(env.AddUpload(UploadKind::kInvoice, "a", job), AddResult::kIdTaken);
  EXPECT_EQ(env.AddUpload(UploadKind::kBatch, "a", job), AddResult::kAdded);  // its own ids

  UploadJob seen;
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "a", &seen), JobState::kPending);
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "a", &seen), JobState::kPending);
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "a", &seen), JobState::kReady);
  EXPECT_EQ(seen.session_id, "S");
  // Being ready is lasting: asking again neither removes the job nor restarts the count.
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "a", &seen), JobState::kReady);
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "b", &seen), JobState::kPending);
  EXPECT_EQ(env.PollUpload(UploadKind::kInvoice, "c", &seen), JobState::kUnknown);
}

// The limit counts uploads and downloads together, so downloads alone can fill the environment and
// block an upload.
TEST(EnvironmentTest, RefusesNewJobsOnceFull) {
  Environment env({});
  for (size_t i = 0; i < kMaxJobs; ++i) {
    ASSERT_EQ(env.AddDownload(std::to_string(i), {}), AddResult::kAdded);
  }
  EXPECT_EQ(env.AddDownload("one more", {}), AddResult::kFull);
  EXPECT_EQ(env.AddUpload(UploadKind::kInvoice, "one more", {}), AddResult::kFull);
  // A known id is reported as taken, not as full, which fixes the order of the two checks.
  EXPECT_EQ(env.AddDownload("0", {}), AddResult::kIdTaken);
  DownloadJob job;
  EXPECT_EQ(env.PollDownload("0", &job), JobState::kReady);  // what is there stays served
}

TEST(EnvironmentTest, SelectsBySubjectAndClosedRange) {
  std::vector<StoredInvoice> received(3);
  for (int i = 0; i < 3; ++i) {
    received[i].ksef_number = std::to_string(i);
    // Invoices 0, 1 and 2 get the times 3000, 2000 and 1000, so the expected order "2", "1" proves
    // that the result was sorted.
    received[i].acquisition.unix_seconds = int64_t{1000} * (3 - i);  // newest first on purpose
  }
  Environment env(received);
  Timestamp from, to;
  from.unix_seconds = 1000;
  to.unix_seconds = 2000;
  const auto selected = env.Select("Subject2", from, to);
  ASSERT_EQ(selected.size(), 2u);  // both ends count
  EXPECT_EQ(selected[0].ksef_number, "2");
  EXPECT_EQ(selected[1].ksef_number, "1");
  EXPECT_TRUE(env.Select("Subject1", from, to).empty());
  EXPECT_TRUE(env.Select("SubjectAuthorized", from, to).empty());
  // Both ends now name the same instant, one nanosecond past 2000, so nanoseconds must count in
  // the comparison.
  to.nanos = 1;
  from.unix_seconds = 2000;
  from.nanos = 1;  // just after the second invoice
  EXPECT_TRUE(env.Select("Subject2", from, to).empty());
}

}  // namespace
}  // namespace quorvel::sandbox
