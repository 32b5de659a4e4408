#pragma once
// The process-wide sets of publish jobs: those whose job task runs now, and those some party
// (a resume or discard command, a cancellation) is deciding about. Each set has its own lock,
// held only to compare, add and remove ids; the two are never held together. The job list
// leaves running jobs out, since their task card shows them.

#include <optional>
#include <string>
#include <string_view>

namespace olvex::instance::modpack_publish::record {

// Adds the id unless it is there already; false then, and nothing changes. The runner's
// test-and-add, so two starts of one job cannot both pass.
bool register_running_publish_job(std::string_view job_id);
bool is_publish_job_running(std::string_view job_id);
void unregister_publish_job(std::string_view job_id);

// A copy of the id when it was not claimed (it is claimed from now on); none when it was.
std::optional<std::string> claim_publish_job(std::string_view job_id);
void release_publish_job_claim(std::string_view job_id);
bool is_publish_job_claimed(std::string_view job_id);

}  // namespace olvex::instance::modpack_publish::record
