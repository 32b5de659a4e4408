#include "instance/helpers/instance_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "instance/helpers/client_profile_unify.hpp"
#include "instance/helpers/creation_mark.hpp"
#include "instance/helpers/loader/loader_lifecycle.hpp"
#include "instance/helpers/selected_instance.hpp"
#include "instance/helpers/unify_memo.hpp"
#include "instance/helpers/unify_name.hpp"
#include "instance/helpers/versions_scan.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/debug_quote.hpp"
#include "utils/file_stamp.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using ScanResult = utils::Result<std::vector<Instance>, std::string>;

std::string quoted(const fs::path& path) { return utils::debug_quoted(utils::utf8_lossy(path.native())); }

// The entry's metadata, links followed.
std::optional<struct stat> metadata(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  return info;
}

// An open folder, closed when the walk ends however it ends; -1 when it cannot be opened.
struct FolderHandle {
  explicit FolderHandle(const fs::path& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (fd >= 0) ::close(fd);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int fd;
};

bool is_directory(const char* path) {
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

// A regular file at the path, links followed.
bool regular_file_at(const fs::path& path) {
  const auto info = metadata(path.c_str());
  return info && S_ISREG(info->st_mode);
}

// True when the folder held an update journal (or the one a stopped rollback leaves in its
// backup), recovered or not: its files may have changed.
bool recover_update(const fs::path& folder, const std::string& name) {
  const auto journal = metadata((folder / modpack_update::kUpdateJournalPath).c_str());
  const bool journalled = journal && !S_ISDIR(journal->st_mode);
  if (!journalled && !regular_file_at(folder / modpack_update::kPendingRollbackJournalPath)) return false;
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
  // The names as they stood before any entry was unified: a rename during the walk must not show
  // the renamed folder a second time.
  auto names = version_entry_names(versions);
  if (!names) co_return utils::fail(std::move(names).error());

  UnifyMemo& memo = unify_memo(app);
  memo.begin_walk(versions);
  std::vector<Instance> found;
  // Folders that a rename in this walk produced: seen once already, under their new name. Every
  // one lies directly in `versions`.
  std::unordered_set<std::string> produced;
  // An unchanged folder costs the stats of its two version files and its record and nothing
  // else. They are looked up from the open "versions" folder, and the folder itself is not
  // looked at apart: that both files can be found in it shows it is a folder (links followed).
  const FolderHandle versions_handle(versions);
  const int versions_fd = versions_handle.fd;
  std::string key = versions.native();
  key += '/';
  const std::size_t key_start = key.size();
  std::string relative;
  for (const std::string& name : *names) {
    if (!produced.empty() && produced.contains(name)) continue;
    const bool valid_name = utils::is_valid_utf8(name);
    // A folder with a name that is not UTF-8 is reported, a file with such a name is not; the
    // recovery of an update runs before the version files are looked for.
    if ((!valid_name || recover || versions_fd < 0) && !is_directory((versions / name).c_str())) continue;
    if (!valid_name) {
      OLVEX_LOG_WARN(kMiscLogTarget, "Skipped instance with non-UTF-8 name: {}", quoted(versions / name));
      continue;
    }
    // Before anything else: such a folder holds no instance, and removing it frees its name.
    if (recover && sweep_interrupted_creation(versions, name)) continue;
    const bool journalled = recover && recover_update(versions / name, name);

    auto stamp = [&](std::string_view file) {
      relative.assign(name).append("/").append(file);
      return versions_fd >= 0 ? utils::file_stamp_at(versions_fd, relative.c_str())
                              : utils::file_stamp(versions.native() + '/' + relative);
    };
    const auto jar = stamp(name + ".jar");
    if (!jar) continue;
    const auto json = stamp(name + ".json");
    if (!json) continue;
    const VersionFileStamps stamps{*json, *jar};
    key.resize(key_start);
    key += name;
    if (const Instance* known = journalled ? nullptr : memo.unchanged(key, stamps, stamp(kInstanceConfigFileName));
        known != nullptr && locks_isolation(app, *known) == known->isolation_locked) {
      found.push_back(*known);
      found.back().game_dir = directory.name;
      continue;
    }
    const fs::path entry = versions / name;
    InstanceFolder folder{entry, entry / (name + ".jar"), entry / (name + ".json"), name};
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
    if (instance.version_path != entry) produced.insert(instance.version_path.filename().native());
    found.push_back(std::move(instance));
  }
  memo.end_walk(versions);
  // Sorted by place, then moved once each: an instance is large to move.
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return found[a].name < found[b].name; });
  std::vector<Instance> sorted;
  sorted.reserve(found.size());
  for (const std::size_t i : order) sorted.push_back(std::move(found[i]));
  co_return sorted;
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

  // The new map is also the set of the ids seen so far.
  InstanceMap fresh;
  fresh.reserve(instances.size());
  for (Instance& instance : instances) {
    if (fresh.contains(instance.id)) {
      auto job = [folder = instance.version_path] { return reassign_instance_id(folder); };
      auto reassigned = co_await runtime::spawn_blocking(std::move(job));
      instance.id = reassigned ? std::move(*reassigned) : new_instance_id();
    }
    std::string id = instance.id;
    fresh.emplace(std::move(id), std::move(instance));
  }

  // The repair looks at the new map only when the selected id is not one of its keys; the map
  // is copied for it only then.
  bool repair = true;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (config) {
      const std::string& selected = (*config)->states.shared.selected_instance_id;
      repair = !selected.empty() && !fresh.contains(selected);
    }
  }
  std::optional<InstanceMap> kept;
  if (repair) kept = fresh;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return;
    **map = std::move(fresh);
  }
  if (kept) ensure_selected_instance(app, *kept);
}

}  // namespace olvex::instance::helpers
