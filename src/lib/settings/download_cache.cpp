#include "lib/settings/download_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "launcher_config/launcher_config.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/folder_entries.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/no_follow_tree.hpp"
#include "utils/path_components.hpp"

namespace olvex::lib::settings {

namespace {

namespace fs = std::filesystem;
using utils::LauncherConfigError;

constexpr std::string_view kPruneLogTarget = "app_lib::launcher_config::helpers::misc";

utils::OlvexError code(LauncherConfigError error) { return utils::OlvexError(error); }

// Absolute, with the links of its existing part resolved, as components.
std::vector<std::string> resolved_components(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  return utils::posix_path_components(resolved.native());
}

bool holds(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::int64_t nanoseconds_of(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

struct CacheSettings {
  fs::path folder;
  std::vector<fs::path> game_dirs;
};

utils::Result<CacheSettings, utils::OlvexError> cache_settings(const shell::AppHandle& app) {
  auto guard = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!guard) return utils::fail(utils::OlvexError(guard.error()));
  CacheSettings settings;
  settings.folder = (*guard)->download.cache.directory;
  for (const launcher_config::GameDirectory& directory : (*guard)->local_game_directories) {
    settings.game_dirs.push_back(directory.dir);
  }
  return settings;
}

}  // namespace

bool is_removable_cache_folder(const fs::path& cache, const ProtectedFolders& protect) {
  if (cache.empty()) return false;
  const std::vector<std::string> folder = resolved_components(cache);
  // Nothing but the root: "/" alone.
  if (folder.size() <= 1) return false;
  if (!protect.home.empty() && holds(folder, resolved_components(protect.home))) return false;
  for (const fs::path& kept : protect.kept) {
    if (kept.empty()) continue;
    const std::vector<std::string> place = resolved_components(kept);
    // Emptying a folder inside one of them deletes part of it: an instance's versions, the
    // backgrounds of the data folder, what lies beside the executable.
    if (holds(folder, place) || holds(place, folder)) return false;
  }
  return true;
}

ProtectedFolders protected_folders(const platform::AppPaths& paths, const std::vector<fs::path>& game_dirs) {
  ProtectedFolders protect;
  if (auto home = paths.home_dir()) protect.home = std::move(*home);
  if (auto data = paths.app_data_dir()) protect.kept.push_back(std::move(*data));
  protect.kept.insert(protect.kept.end(), game_dirs.begin(), game_dirs.end());
  // An executable kept right in the home folder (or above it) would put every folder of the
  // home out of bounds, the default cache folder among them: the home's own rule covers it.
  const fs::path executable_dir = paths.executable_dir();
  if (protect.home.empty() || !holds(resolved_components(executable_dir), resolved_components(protect.home))) {
    protect.kept.push_back(executable_dir);
  }
  return protect;
}

std::size_t prune_download_cache(const fs::path& folder, std::chrono::nanoseconds started) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::int64_t start = started.count();
  const std::int64_t limit = std::chrono::nanoseconds(kCacheAgeLimit).count();
  std::size_t removed = 0;
  // A failure part way through the listing ends the pass, as its end does.
  (void)utils::for_each_folder_entry(fd, [&](std::string_view name, unsigned char type) {
    // Folders and links are known from the listing alone; only other entries are looked at.
    if (type == DT_DIR || type == DT_LNK) return true;
    struct stat st {};
    if (::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (!S_ISREG(st.st_mode)) return true;
    const std::int64_t written = nanoseconds_of(st.st_mtim);
    if (written > start || start - written <= limit) return true;
    if (::unlinkat(fd, name.data(), 0) != 0) {
      const std::string reason = utils::IoError::from_errno(errno).to_string();
      OLVEX_LOG_WARN(kPruneLogTarget, "Failed to remove stale download cache entry {}: {}", (folder / name).string(),
                     reason);
      return true;
    }
    ++removed;
    return true;
  });
  ::close(fd);
  return removed;
}

boost::asio::awaitable<void> prune_download_cache_task(shell::AppHandle app) {
  auto settings = cache_settings(app);
  if (!settings) co_return;
  const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (!is_removable_cache_folder(settings->folder, protected_folders(app.paths(), settings->game_dirs))) co_return;
  auto job = [folder = settings->folder, started] { return prune_download_cache(folder, started); };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> clear_download_cache(shell::AppHandle app) {
  if (app.state<tasks::TaskMonitor>().has_active_download_tasks()) {
    co_return utils::fail(code(LauncherConfigError::HasActiveDownloadTasks));
  }
  auto settings = cache_settings(app);
  if (!settings) co_return utils::fail(std::move(settings).error());
  const fs::path& folder = settings->folder;
  if (!is_removable_cache_folder(folder, protected_folders(app.paths(), settings->game_dirs))) {
    co_return utils::fail(code(LauncherConfigError::FileDeletionFailed));
  }
  // A missing folder is a failure here, and nothing is made in its place.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) co_return utils::fail(code(LauncherConfigError::FileDeletionFailed));
  // A mount point inside stays, and so does the folder: that is a failure of the clear.
  if (!utils::remove_tree_on_its_mount(folder)) co_return utils::fail(code(LauncherConfigError::FileDeletionFailed));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return utils::fail(code(LauncherConfigError::FileDeletionFailed));
  co_return utils::ok;
}

}  // namespace olvex::lib::settings
