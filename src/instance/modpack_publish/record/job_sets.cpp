/*
 * Holds two independent lists of job ids in memory, one for running jobs and one for claimed ones,
 * behind free functions. Both start empty in a new process. An id stays in its list until the
 * matching unregister or release call, since no guard object takes it out.
 */
#include "instance/modpack_publish/record/job_sets.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace olvex::instance::modpack_publish::record {

namespace {

// A list rather than a set: it holds a handful of ids, and each is there at most once.
class JobIdSet {
 public:
  // Search and insertion share one lock, so of two threads adding the same absent id exactly one
  // gets true.
  bool add(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return false;
    ids_.emplace_back(id);
    return true;
  }
  bool contains(std::string_view id) const {
    std::lock_guard lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  }
  // An id that is not in the list is no error; nothing changes.
  void remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    std::erase(ids_, id);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
};

JobIdSet& running_jobs() {
  static JobIdSet set;
  return set;
}

JobIdSet& claimed_jobs() {
  static JobIdSet set;
  return set;
}

}  // namespace

bool register_running_publish_job(std::string_view job_id) { return running_jobs().add(job_id); }
bool is_publish_job_running(std::string_view job_id) { return running_jobs().contains(job_id); }
void unregister_publish_job(std::string_view job_id) { running_jobs().remove(job_id); }

std::optional<std::string> claim_publish_job(std::string_view job_id) {
  if (!claimed_jobs().add(job_id)) return std::nullopt;
  return std::string(job_id);
}

void release_publish_job_claim(std::string_view job_id) { claimed_jobs().remove(job_id); }
bool is_publish_job_claimed(std::string_view job_id) { return claimed_jobs().contains(job_id); }

}  // namespace olvex::instance::modpack_publish::record
