/*
 * Keeps the uploads, packages and invoices of one environment, with one mutex held through each
 * public operation. An upload is settled when it is added: duplicates are rejected, new invoices
 * join issued_ and the UPO is written. Polling then just counts down and copies the finished job
 * out. Select reads issued_ or received_, so an accepted invoice can be listed at once, even while
 * its upload is still pending.
 */
#include "environment.h"

#include <algorithm>

#include "upo_doc.h"

namespace quorvel::sandbox {
namespace {

// The result points into `invoices` and holds only until that vector next grows.
const StoredInvoice* FindSame(const std::vector<StoredInvoice>& invoices,
                              const StoredInvoice& candidate) {
  for (const StoredInvoice& invoice : invoices) {
    if (invoice.doc.seller.nip == candidate.doc.seller.nip &&
        invoice.doc.number == candidate.doc.number) {
      return &invoice;
    }
  }
  return nullptr;
}

// Takes no lock itself: callers must hold mu_, as the countdown changes the stored job. With
// polls_left at 1, the first call reports pending and the second ready. `*copy` is written only
// when ready.
template <class Job>
JobState Poll(std::map<std::string, Job>& jobs, const std::string& id, Job* copy) {
  auto it = jobs.find(id);
  if (it == jobs.end()) {
    return JobState::kUnknown;
  }
  if (it->second.polls_left > 0) {
    --it->second.polls_left;
    return JobState::kPending;
  }
  *copy = it->second;
  return JobState::kReady;
}

}  // namespace

bool Within(const Timestamp& t, const Timestamp& from, const Timestamp& to) {
  return !After(from, t) && !After(t, to);
}

AddResult Environment::AddUpload(UploadKind kind, const std::string& id, UploadJob job) {
  std::lock_guard lock(mu_);
  auto& uploads = kind == UploadKind::kInvoice ? invoice_uploads_ : batch_uploads_;
  // Ids are unique within one kind, so an invoice upload and a batch may share one.
  if (uploads.count(id) != 0) {
    return AddResult::kIdTaken;
  }
  if (JobCount() >= kMaxJobs) {
    return AddResult::kFull;
  }
  const size_t first_new = issued_.size();
  for (IntakeOutcome& outcome : job.invoices) {
    if (!outcome.accepted) {
      continue;
    }
    // issued_ grows during this loop, so a repeat within the same upload is caught too: the first
    // is issued, the second rejected.
    if (const StoredInvoice* original = FindSame(issued_, *outcome.accepted)) {
      RejectAsDuplicate(&outcome, *original);
      continue;
    }
    issued_.push_back(*outcome.accepted);
  }
  std::vector<const StoredInvoice*> confirmed;
  // Pointers are taken only after the loop, since push_back may move the elements of issued_.
  for (size_t i = first_new; i < issued_.size(); ++i) {
    confirmed.push_back(&issued_[i]);
  }
  if (!confirmed.empty()) {
    UpoDoc upo = MakeUpo(job.session_id, confirmed);
    if (job.wrong_digest) {
      for (UpoEntry& entry : upo.documents) {
        entry.digest = DocumentDigest("not the invoice: " + entry.digest);
      }
    }
    job.upo = WriteUpo(upo);
  }
  uploads.emplace(id, std::move(job));
  return AddResult::kAdded;
}

JobState Environment::PollUpload(UploadKind kind, const std::string& id, UploadJob* job) {
  std::lock_guard lock(mu_);
  return Poll(kind == UploadKind::kInvoice ? invoice_uploads_ : batch_uploads_, id, job);
}

AddResult Environment::AddDownload(const std::string& id, DownloadJob job) {
  std::lock_guard lock(mu_);
  if (downloads_.count(id) != 0) {
    return AddResult::kIdTaken;
  }
  if (JobCount() >= kMaxJobs) {
    return AddResult::kFull;
  }
  downloads_.emplace(id, std::move(job));
  return AddResult::kAdded;
}

JobState Environment::PollDownload(const std::string& id, DownloadJob* job) {
  std::lock_guard lock(mu_);
  return Poll(downloads_, id, job);
}

std::vector<StoredInvoice> Environment::Select(const std::string& subject_type,
                                               const Timestamp& from, const Timestamp& to) const {
  std::lock_guard lock(mu_);
  static const std::vector<StoredInvoice> kNone;
  const std::vector<StoredInvoice>& source = subject_type == "Subject1"   ? issued_
                                             : subject_type == "Subject2" ? received_
                                                                          : kNone;
  std::vector<StoredInvoice> selected;
  for (const StoredInvoice& invoice : source) {
    if (Within(invoice.acquisition, from, to)) {
      selected.push_back(invoice);
    }
  }
  // Stable, so invoices acquired at the same instant keep their stored order and pages do not
  // shuffle between calls.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const StoredInvoice& a, const StoredInvoice& b) {
                     return After(b.acquisition, a.acquisition);
                   });
  return selected;
}

}  // namespace quorvel::sandbox
