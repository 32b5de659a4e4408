#include "launcher_config/java/java_list.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launcher_config::java {
namespace {

constexpr std::string_view kLogTarget = "app_lib::launcher_config::java";

// Refreshes may overlap (the start-up scan, a page's list, a launch) and a slow probe can make
// an earlier one finish last: the list the later-started refresh found must stay. Each
// refresh draws a number when it starts; a list goes in only when no later-started refresh
// has put its own in already.
std::atomic<std::uint64_t> g_refreshes_started{0};

struct InstalledRefreshes {
  std::mutex mutex;
  // The number of the refresh whose list each managed list holds.
  std::map<const ManagedJavaList*, std::uint64_t> by_list;
};

InstalledRefreshes& installed_refreshes() {
  static InstalledRefreshes* instance = new InstalledRefreshes();
  return *instance;
}

// With the managed list's lock held. Numbers only grow, so a list registered later at an
// address used before can only be given lists of refreshes started after the old one.
bool may_install(const ManagedJavaList& managed, std::uint64_t refresh) {
  InstalledRefreshes& installed = installed_refreshes();
  std::lock_guard lock(installed.mutex);
  std::uint64_t& last = installed.by_list[&managed];
  if (refresh < last) return false;
  last = refresh;
  return true;
}

}  // namespace

JavaList build_java_list(std::span<const std::string> scanned, std::span<const std::string> extra_paths,
                         const ProbeOptions& options) {
  JavaList list;
  auto add = [&](const std::string& candidate) {
    auto info = java_info_from_exec(candidate, extra_paths, options);
    if (!info) return;
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const JavaInfo& entry) { return entry.exec_path == info->exec_path; });
    if (!listed) list.push_back(std::move(*info));
  };
  for (const std::string& candidate : scanned) add(candidate);
  for (const std::string& candidate : extra_paths) add(candidate);
  sort_java_list(list);
  return list;
}

void sort_java_list(JavaList& list) {
  std::stable_sort(list.begin(), list.end(), [](const JavaInfo& a, const JavaInfo& b) {
    if (a.major_version != b.major_version) return a.major_version > b.major_version;
    return a.exec_path.size() < b.exec_path.size();
  });
}

bool drop_vanished_global_java(LauncherConfig& config, const JavaList& list) {
  std::string& path = config.global_game_config.game_java.exec_path;
  const bool found =
      std::any_of(list.begin(), list.end(), [&](const JavaInfo& entry) { return entry.exec_path == path; });
  if (found || path.empty()) return false;
  path.clear();
  return true;
}

void refresh_java_list_blocking(const shell::AppHandle& app, const ProbeOptions& options) {
  const std::uint64_t refresh = g_refreshes_started.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::vector<std::string> scanned = scan_java_installations(java_scan_roots(app));
  auto& config = app.state<ManagedLauncherConfig>();
  std::vector<std::string> extra_paths;
  bool config_readable = false;
  if (auto locked = config.lock()) {
    extra_paths = (*locked)->extra_java_paths;
    config_readable = true;
  }
  JavaList list = build_java_list(scanned, extra_paths, options);

  auto& managed = app.state<ManagedJavaList>();
  if (config_readable) {
    if (auto locked = config.lock()) {
      auto java_list = managed.lock();
      // A later-started refresh has put its list (and its clean-up) in place already.
      if (java_list && !may_install(managed, refresh)) return;
      drop_vanished_global_java(**locked, list);
      if (java_list) **java_list = std::move(list);
      return;
    }
  }
  if (auto java_list = managed.lock()) {
    if (may_install(managed, refresh)) **java_list = std::move(list);
  } else {
    OLVEX_LOG_WARN(kLogTarget, "Java list not replaced: {}", olvex_message(java_list.error()));
  }
}

boost::asio::awaitable<void> refresh_java_list(shell::AppHandle app) {
  auto job = [app] { refresh_java_list_blocking(app); };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace olvex::launcher_config::java
