#include "instance/models/instance_save_lock.hpp"

#include <map>
#include <mutex>

namespace olvex::instance {

std::shared_ptr<InstanceSaveLock> instance_save_lock(const std::string& instance_id) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<InstanceSaveLock>> registry;
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[instance_id];
  if (!slot) slot = std::make_shared<InstanceSaveLock>();
  return slot;
}

boost::asio::awaitable<InstanceSaveTurn> lock_instance_save(const std::string& instance_id) {
  // The registry keeps the lock alive for as long as the turn can last.
  const std::shared_ptr<InstanceSaveLock> lock = instance_save_lock(instance_id);
  co_return co_await lock->lock();
}

}  // namespace olvex::instance
