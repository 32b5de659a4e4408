#pragma once
// Upkeep of the download cache folder (`download.cache.directory`), where update downloads and
// the task descriptors ("task-{id}.json") lie:
//
//   clear_download_cache       -  spawned  null; the folder emptied and made again
//   download cache pruning        at start  the top-level files older than 30 days removed
//
// Neither deletes outside the folder, nor a folder whose removal would take more than the cache
// with it: a root, the home folder or one that holds it, and one that is, holds or lies inside
// the data folder, a game directory or the launcher executable's folder are refused (the clear
// answers FILE_DELETION_FAILED, the pruning leaves it alone). The clear refuses while a
// download waits or runs, and it never enters a mount point inside the folder: that stays, with
// the folders that hold it, and the clear answers FILE_DELETION_FAILED.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class AppPaths;
}
namespace olvex::tasks {
class TaskMonitor;
}

namespace olvex::lib::settings {

// A file is stale when it was last written more than this before the pass began; one written
// exactly this long before stays.
inline constexpr std::chrono::seconds kCacheAgeLimit{2'592'000};

// What the cache folder must not be or hold, and the folders it must not lie inside.
struct ProtectedFolders {
  // Neither the cache nor inside it; the cache may lie inside.
  std::filesystem::path home;
  // The data folder, the game directories, the executable's folder: neither the cache, nor
  // inside it, nor holding it.
  std::vector<std::filesystem::path> kept;
};

// Whether `cache` may be emptied: compared as absolute paths with ".." and the links resolved
// as far as the paths exist.
bool is_removable_cache_folder(const std::filesystem::path& cache, const ProtectedFolders& protect);

// The places of this run: the home folder, the data folder, the configured game directories and
// the executable's folder, unless that is the home folder or holds it (then the home's rule
// stands for it, so that the default cache folder below the home stays clearable).
ProtectedFolders protected_folders(const platform::AppPaths& paths, const std::vector<std::filesystem::path>& game_dirs);

// One pass over the top level of `folder` against `started` (wall-clock time since the Unix
// epoch): plain files whose last write lies more than kCacheAgeLimit before it are removed;
// folders, links and files written later stay. A folder that cannot be listed ends the pass
// quietly; a file that cannot be removed is logged as a warning and the pass goes on. Answers
// how many files went.
std::size_t prune_download_cache(const std::filesystem::path& folder, std::chrono::nanoseconds started);

// The start-up task: reads the folder from the configuration (a poisoned lock ends it), skips a
// refused folder, and runs one pass on the blocking pool.
boost::asio::awaitable<void> prune_download_cache_task(shell::AppHandle app);

// The command's body, with the monitor and configuration of the application.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> clear_download_cache(shell::AppHandle app);

}  // namespace olvex::lib::settings
