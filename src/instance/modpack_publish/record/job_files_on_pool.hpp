#pragma once
// The job's file removal as the runner, the cancellation and the commands await it: on the
// blocking pool, every failure ignored as the blocking removal does.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace olvex::instance::modpack_publish::record {

boost::asio::awaitable<void> remove_publish_job_files_on_pool(std::filesystem::path records_dir, std::string job_id);

}  // namespace olvex::instance::modpack_publish::record
