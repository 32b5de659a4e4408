#pragma once
// The download of an offered release: one resumable download into the download cache folder,
// handed to the task system as the group "launcher-update?<version>@<ms>". Answers once the
// download is scheduled.

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "launcher_update/release_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}
namespace olvex::tasks::net {
struct DownloadParam;
}

namespace olvex::launcher_update {

inline constexpr std::string_view kUpdateGroupPrefix = "launcher-update?";

// The download of an offer into the folder; FETCH_ERROR for a file name that is not plain or a
// primary address that is no https URL.
utils::Result<tasks::net::DownloadParam, utils::OlvexError> update_download_param(const VersionMetaInfo& offer,
                                                                                 const std::filesystem::path& cache_dir);

// Null also for "" and "up2date", which ask for nothing.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_launcher_update(const shell::AppHandle& app,
                                                                                        VersionMetaInfo version);

}  // namespace olvex::launcher_update
