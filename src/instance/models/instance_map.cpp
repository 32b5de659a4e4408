/*
 * Erases one id from the map, then copies out the key that begin() yields as the fallback
 * selection.
 */
#include "instance/models/instance_map.hpp"

namespace olvex::instance {

std::string remove_instance_and_pick_fallback(InstanceMap& instances, std::string_view id) {
  if (auto found = instances.find(std::string(id)); found != instances.end()) instances.erase(found);
  return instances.empty() ? std::string() : instances.begin()->first;
}

}  // namespace olvex::instance
