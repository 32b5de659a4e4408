/*
 * Packs the blocking record operations into closures that own their arguments and awaits them
 * through run_blocking, so the awaiting coroutine does no disk work itself. Both removals go
 * through one helper that chooses the blocking function by a flag, while the marking loads,
 * changes and saves the record within a single pool task.
 */
#include "instance/modpack_publish/record/job_files_on_pool.hpp"

#include <utility>

#include "instance/modpack_publish/record/job_record.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::instance::modpack_publish::record {

namespace {

boost::asio::awaitable<void> remove_on_pool(std::filesystem::path records_dir, std::string job_id, bool record_too) {
  auto remove = [dir = std::move(records_dir), id = std::move(job_id), record_too] {
    if (record_too) {
      remove_publish_job_files(dir, id);
    } else {
      remove_publish_job_files_but_record(dir, id);
    }
    return utils::Result<void, utils::OlvexError>(utils::ok);
  };
  (void)co_await runtime::run_blocking(std::move(remove));
}

}  // namespace

boost::asio::awaitable<void> remove_publish_job_files_on_pool(std::filesystem::path records_dir, std::string job_id) {
  // Not a coroutine itself: the arguments move into the helper's parameters, so nothing refers to
  // this function's own once it has returned.
  return remove_on_pool(std::move(records_dir), std::move(job_id), true);
}

boost::asio::awaitable<void> remove_publish_job_files_but_record_on_pool(std::filesystem::path records_dir,
                                                                         std::string job_id) {
  return remove_on_pool(std::move(records_dir), std::move(job_id), false);
}

boost::asio::awaitable<utils::Result<JobRecord, utils::OlvexError>> mark_publish_job_processing_on_pool(
    std::filesystem::path records_dir, std::string job_id) {
  auto mark = [dir = std::move(records_dir), id = std::move(job_id)]() -> utils::Result<JobRecord, utils::OlvexError> {
    OLVEX_TRY(JobRecord job, load_publish_record(dir, id));
    job.phase = JobPhase::Processing;
    // An error text kept from an earlier failure would otherwise be stored beside the new phase.
    job.error.reset();
    OLVEX_CHECK(save_publish_record(job, dir));
    return job;
  };
  co_return co_await runtime::run_blocking(std::move(mark));
}

}  // namespace olvex::instance::modpack_publish::record
