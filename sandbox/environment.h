#ifndef QUORVEL_SANDBOX_ENVIRONMENT_H_
#define QUORVEL_SANDBOX_ENVIRONMENT_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/timestamp.h"
#include "invoice_intake.h"
#include "stored_invoice.h"

namespace quorvel::sandbox {

/// An upload being processed: the judgement of each document, in order.
struct UploadJob {
  bool want_upo = false;
  int polls_left = 0;
  std::string session_id;
  std::vector<IntakeOutcome> invoices;
  std::string upo;            // the UPO document; empty when nothing was accepted
  bool wrong_digest = false;  // the UPO names another document's digest
};

struct DownloadJob {
  int polls_left = 0;
  std::vector<StoredInvoice> invoices;
};

enum class JobState { kUnknown, kPending, kReady };

enum class UploadKind { kInvoice, kBatch };

enum class AddResult { kAdded, kIdTaken, kFull };

/// Uploads and packages one environment keeps at most; the sandbox lives in
/// memory, and a runaway script should not take the machine's with it.
inline constexpr size_t kMaxJobs = 10'000;

/// The state of one environment of the service (production or test): its
/// uploads, its packages, the invoices its account issued and received. Safe
/// to use from several threads.
class Environment {
 public:
  explicit Environment(std::vector<StoredInvoice> received)
      : received_(std::move(received)), seeded_(received_) {}

  /// Records a new upload under `id`, unless the id is taken or the
  /// environment holds kMaxJobs already. Accepted
  /// documents that repeat an issued invoice (same seller and number) become
  /// duplicates; the others join the issued invoices and the job's UPO.
  AddResult AddUpload(UploadKind kind, const std::string& id, UploadJob job);

  /// The upload's state; while pending, each call uses up one pending poll.
  /// `*job` gets a copy when ready.
  JobState PollUpload(UploadKind kind, const std::string& id, UploadJob* job);

  AddResult AddDownload(const std::string& id, DownloadJob job);
  JobState PollDownload(const std::string& id, DownloadJob* job);

  /// The invoices of a subject type ("Subject1" issued, "Subject2" received;
  /// none for the others) acquired within [from, to], oldest first.
  std::vector<StoredInvoice> Select(const std::string& subject_type, const Timestamp& from,
                                    const Timestamp& to) const;

  /// Adds received invoices made by `make(n)` until `count` have arrived
  /// (counted from 0); the seeded ones do not count.
  template <class Make>
  void Receive(int64_t count, Make make) {
    std::lock_guard lock(mu_);
    for (; arrived_ < count; ++arrived_) {
      received_.push_back(
          make(arrived_, seeded_.at(static_cast<size_t>(arrived_) % seeded_.size())));
    }
  }

 private:
  size_t JobCount() const {
    return invoice_uploads_.size() + batch_uploads_.size() + downloads_.size();
  }

  mutable std::mutex mu_;
  std::map<std::string, UploadJob> invoice_uploads_;
  std::map<std::string, UploadJob> batch_uploads_;
  std::map<std::string, DownloadJob> downloads_;
  std::vector<StoredInvoice> issued_;
  std::vector<StoredInvoice> received_;
  const std::vector<StoredInvoice> seeded_;  // the models of the arrivals
  int64_t arrived_ = 0;
};

/// Whether `t` lies within [from, to], by instant.
bool Within(const Timestamp& t, const Timestamp& from, const Timestamp& to);

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_ENVIRONMENT_H_
