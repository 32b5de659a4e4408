#include "launcher_config/java/java_list.hpp"

#include <algorithm>
#include <utility>

#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launcher_config::java {
namespace {

constexpr std::string_view kLogTarget = "app_lib::launcher_config::java";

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
      drop_vanished_global_java(**locked, list);
      if (auto java_list = managed.lock()) **java_list = std::move(list);
      return;
    }
  }
  if (auto java_list = managed.lock()) {
    **java_list = std::move(list);
  } else {
    OLVEX_LOG_WARN(kLogTarget, "Java list not replaced: {}", olvex_message(java_list.error()));
  }
}

boost::asio::awaitable<void> refresh_java_list(shell::AppHandle app) {
  auto job = [app] { refresh_java_list_blocking(app); };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace olvex::launcher_config::java
