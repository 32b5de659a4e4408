/*
 * Marks instance folders as busy in one process-wide set, each mark owned by a guard.
 * lock_instance_for_update inserts the folder's key and hands it to the guard, which erases it on
 * release. The mutex is held only for each look at the set.
 */
#include "instance/modpack_update/workspace/update_lock.hpp"

#include <set>
#include <utility>

#include "runtime/poison_mutex.hpp"

namespace olvex::instance::modpack_update {
namespace {

using FolderSet = runtime::PoisonMutex<std::set<modpack_update::InstanceDirKey>>;

FolderSet& folders_in_use() {
  // Never destroyed: a guard released while the process ends must still find its set.
  static FolderSet& folders = *new FolderSet();
  return folders;
}

}  // namespace

// Clearing `held_` in the source leaves one owner, so the moved-from guard's destructor erases
// nothing.
UpdateLockGuard::UpdateLockGuard(UpdateLockGuard&& other) noexcept
    : folder_(std::move(other.folder_)), held_(std::exchange(other.held_, false)) {}

UpdateLockGuard& UpdateLockGuard::operator=(UpdateLockGuard&& other) noexcept {
  if (this != &other) {
    // The guard's own folder is released first, or its mark would stay with no owner.
    unlock_instance_for_update();
    folder_ = std::move(other.folder_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void UpdateLockGuard::unlock_instance_for_update() noexcept {
  if (!held_) return;
  held_ = false;
  // A poisoned set keeps the folder: nothing can take it out without the lock.
  if (auto set = folders_in_use().lock()) (*set)->erase(folder_);
}

utils::Result<UpdateLockGuard, std::string> lock_instance_for_update(const std::filesystem::path& folder) {
  auto set = folders_in_use().lock();
  if (!set) return utils::fail(olvex_message(set.error()));
  modpack_update::InstanceDirKey key = modpack_update::instance_dir_key(folder);
  // Tests and marks in one step under the lock, so two callers cannot both get the folder.
  if (!(*set)->insert(key).second) return utils::fail(std::string(kModpackUpdateBusy));
  return UpdateLockGuard(std::move(key));
}

bool is_instance_locked_for_update(const std::filesystem::path& folder) {
  auto set = folders_in_use().lock();
  return set && (*set)->contains(modpack_update::instance_dir_key(folder));
}

}  // namespace olvex::instance::modpack_update
