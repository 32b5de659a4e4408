#pragma once
// The job's files as the runner, the cancellation and the commands await them, on the blocking
// pool: the removal (every failure ignored as the blocking removal does), and the record read back
// and marked for following a version the platform kept.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_publish/record/job_record.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::record {

boost::asio::awaitable<void> remove_publish_job_files_on_pool(std::filesystem::path records_dir, std::string job_id);
// remove_publish_job_files_but_record on the pool.
boost::asio::awaitable<void> remove_publish_job_files_but_record_on_pool(std::filesystem::path records_dir,
                                                                         std::string job_id);

// The job's record as stored, saved again in phase "processing" without an error: the version it
// registered is the platform's now, and the job only follows it. Errors: those of
// load_publish_record and save_publish_record.
boost::asio::awaitable<utils::Result<JobRecord, utils::OlvexError>> mark_publish_job_processing_on_pool(
    std::filesystem::path records_dir, std::string job_id);

}  // namespace olvex::instance::modpack_publish::record
