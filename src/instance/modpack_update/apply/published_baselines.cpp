/*
 * Holds one process-wide routine behind a mutex; a caller gets a copy and runs it after the lock
 * is released, so a slow routine does not hold up an install.
 */
#include "instance/modpack_update/apply/published_baselines.hpp"

#include <mutex>

namespace olvex::instance::modpack_update::apply {
namespace {

struct Slot {
  std::mutex mutex;
  PublishedBaselinesCache cache;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

}  // namespace

void install_published_baselines_cache(PublishedBaselinesCache cache) {
  std::lock_guard lock(slot().mutex);
  slot().cache = std::move(cache);
}

PublishedBaselinesCache published_baselines_cache() {
  std::lock_guard lock(slot().mutex);
  return slot().cache;
}

}  // namespace olvex::instance::modpack_update::apply
