#include "resource/helpers/category_map.hpp"

namespace olvex::resource::helpers {
namespace {

struct SharedMap {
  std::mutex mutex;
  CategoryMap map;
};

// Built once, by the first user; the others wait for it.
SharedMap& shared_map() {
  static SharedMap shared;
  return shared;
}

}  // namespace

LockedCategoryMap::LockedCategoryMap() : lock_(shared_map().mutex), map_(&shared_map().map) {}

}  // namespace olvex::resource::helpers
