/*
 * Finds or creates the one shared lock of an id under a process-wide mutex; no entry is erased
 * here, so equal ids meet the same lock.
 */
#include "instance/commands/instance_save_lock.hpp"

#include <map>
#include <mutex>

namespace olvex::instance::commands {

std::shared_ptr<InstanceSaveLock> instance_save_lock(const std::string& instance_id) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<InstanceSaveLock>> registry;
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[instance_id];
  if (!slot) slot = std::make_shared<InstanceSaveLock>();
  return slot;
}

}  // namespace olvex::instance::commands
