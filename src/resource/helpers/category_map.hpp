#pragma once
// The resource search's process-wide map of CurseForge categories: class id, then category
// name, to category id. Created empty on first use; the search fills and reads it.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace olvex::resource::helpers {

using CategoryMap = std::unordered_map<std::uint32_t, std::unordered_map<std::string, std::uint32_t>>;

// The map, locked while this lives. Hold it only for lookups and insertions, never across a
// wait. A holder that failed leaves the map usable.
class LockedCategoryMap {
 public:
  LockedCategoryMap();
  CategoryMap& operator*() const noexcept { return *map_; }
  CategoryMap* operator->() const noexcept { return map_; }

 private:
  std::unique_lock<std::mutex> lock_;
  CategoryMap* map_;
};

}  // namespace olvex::resource::helpers
