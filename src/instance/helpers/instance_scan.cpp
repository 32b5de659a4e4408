#include "instance/helpers/instance_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "instance/helpers/client_profile_unify.hpp"
#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/helpers/selected_instance.hpp"
#include "instance/helpers/unify_memo.hpp"
#include "instance/helpers/unify_name.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "instance/modpack_update/update_recovery.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/debug_quote.hpp"
#include "utils/file_stamp.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using ScanResult = utils::Result<std::vector<Instance>, std::string>;

std::string quoted(const fs::path& path) { return utils::debug_quoted(utils::utf8_lossy(path.native())); }

// The entry's metadata, links followed.
std::optional<struct stat> metadata(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool is_directory_following_links(const fs::path& path) {
  const auto info = metadata(path);
  return info && S_ISDIR(info->st_mode);
}

// A folder rename the launcher's end cut off is finished or undone before anything is listed,
// so its instance is seen under one whole name.
void settle_interrupted_rename(const fs::path& versions) {
  auto settled = recover_interrupted_unify(versions);
  if (!settled) {
    OLVEX_LOG_ERROR(kMiscLogTarget, "Could not settle the interrupted instance rename in {}: {}", quoted(versions),
                    settled.error());
  } else if (*settled != UnifyRecovery::None) {
    OLVEX_LOG_WARN(kMiscLogTarget, "Settled the interrupted instance rename in {}: {}", quoted(versions),
                   *settled == UnifyRecovery::Completed ? "completed" : "undone");
  }
}

// The entries of "versions" as they stood before any was unified: a rename during the walk
// must not show the renamed folder a second time.
utils::Result<std::vector<fs::path>, std::string> list_entries(const fs::path& versions) {
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return utils::fail(utils::IoError::from_error_code(ec).to_string());
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  return entries;
}

// True when the folder held an update journal, recovered or not: its files may have changed.
bool recover_update(const fs::path& folder, const std::string& name) {
  const auto journal = metadata(folder / modpack_update::kUpdateJournalPath);
  if (!journal || S_ISDIR(journal->st_mode)) return false;
  auto lock = modpack_update::lock_instance_for_update(folder);
  if (!lock) {
    OLVEX_LOG_ERROR(kMiscLogTarget, "Could not recover modpack update of {}: {}", name, lock.error());
    return true;
  }
  auto outcome = modpack_update::recover_interrupted_update(folder);
  lock->unlock_instance_for_update();
  if (!outcome) {
    OLVEX_LOG_ERROR(kMiscLogTarget, "Could not recover modpack update of {}: {}", name, outcome.error());
  } else {
    OLVEX_LOG_WARN(kMiscLogTarget, "Recovered interrupted modpack update of {}: {}", name, variant_name(*outcome));
  }
  return true;
}

}  // namespace

boost::asio::awaitable<ScanResult> instance_scan_recovery(shell::AppHandle app, launcher_config::GameDirectory directory,
                                                          bool recover) {
  const fs::path versions = directory.dir / "versions";
  settle_interrupted_rename(versions);
  auto entries = list_entries(versions);
  if (!entries) co_return utils::fail(std::move(entries).error());

  UnifyMemo& memo = unify_memo(app);
  std::vector<Instance> found;
  // Folders that a rename in this walk produced: seen once already, under their new name.
  std::set<fs::path> produced;
  for (const fs::path& entry : *entries) {
    if (produced.contains(entry) || !is_directory_following_links(entry)) continue;
    const std::string name = entry.filename().native();
    if (!utils::is_valid_utf8(name)) {
      OLVEX_LOG_WARN(kMiscLogTarget, "Skipped instance with non-UTF-8 name: {}", quoted(entry));
      continue;
    }
    const bool journalled = recover && recover_update(entry, name);

    InstanceFolder folder{entry, entry / (name + ".jar"), entry / (name + ".json"), name};
    const auto jar = utils::file_stamp(folder.client_jar);
    const auto json = utils::file_stamp(folder.version_json);
    if (!jar || !json) continue;
    const VersionFileStamps stamps{*json, *jar};
    if (const Instance* known = journalled ? nullptr : memo.unchanged(entry, stamps);
        known != nullptr && locks_isolation(app, *known) == known->isolation_locked) {
      Instance instance = *known;
      instance.game_dir = directory.name;
      produced.insert(instance.version_path);
      found.push_back(std::move(instance));
      continue;
    }
    auto unified = co_await client_profile_unify(app, folder, recover);
    if (!unified) {
      memo.forget(entry);
      OLVEX_LOG_WARN(kMiscLogTarget, "Skipped invalid instance {} at {}: {}", name, quoted(entry), unified.error());
      continue;
    }
    if (!*unified) {
      memo.forget(entry);
      continue;
    }
    Instance instance = std::move(**unified);
    co_await memo.remember(entry, stamps, instance);
    instance.game_dir = directory.name;
    produced.insert(instance.version_path);
    found.push_back(std::move(instance));
  }
  memo.forget_others_in(versions, produced);
  std::stable_sort(found.begin(), found.end(), [](const Instance& a, const Instance& b) { return a.name < b.name; });
  co_return found;
}

boost::asio::awaitable<ScanResult> scan_game_directory_instances(shell::AppHandle app,
                                                                 launcher_config::GameDirectory directory) {
  auto guard = co_await loader::LOADER_LIFECYCLE_LOCK.lock();
  co_return co_await instance_scan_recovery(std::move(app), std::move(directory), false);
}

boost::asio::awaitable<void> refresh_instances(shell::AppHandle app, bool recover) {
  auto guard = co_await loader::LOADER_LIFECYCLE_LOCK.lock();
  std::vector<launcher_config::GameDirectory> directories;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return;
    directories = (*config)->local_game_directories;
  }

  std::vector<Instance> instances;
  for (launcher_config::GameDirectory& directory : directories) {
    auto scanned = co_await instance_scan_recovery(app, std::move(directory), recover);
    if (!scanned) continue;
    for (Instance& instance : *scanned) instances.push_back(std::move(instance));
  }

  std::unordered_set<std::string> seen;
  for (Instance& instance : instances) {
    if (!seen.contains(instance.id)) {
      seen.insert(instance.id);
      continue;
    }
    auto job = [folder = instance.version_path] { return reassign_instance_id(folder); };
    auto reassigned = co_await runtime::spawn_blocking(std::move(job));
    instance.id = reassigned ? std::move(*reassigned) : new_instance_id();
    seen.insert(instance.id);
  }
  InstanceMap fresh;
  fresh.reserve(instances.size());
  for (Instance& instance : instances) {
    std::string id = instance.id;
    fresh.emplace(std::move(id), std::move(instance));
  }

  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return;
    **map = fresh;
  }
  ensure_selected_instance(app, fresh);
}

}  // namespace olvex::instance::helpers
