#pragma once
// The least of the instance map that removing an instance needs, until the instance store
// (with the full instance record of "olvexcfg.json") takes its place: instances by id behind
// one mutex, in no defined order.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/poison_mutex.hpp"

namespace olvex::launcher_config {

// A stand-in for the instance record: the members removal and its tests look at.
struct Instance {
  std::string id;
  std::string name;
  std::filesystem::path version_path;  // the instance's own folder under versions/
};

// Keyed by instance id. A walk yields the entries in an order of the map's own.
using InstanceMap = std::unordered_map<std::string, Instance>;
using ManagedInstanceMap = runtime::PoisonMutex<InstanceMap>;

// Removes the entry of `id` (an id the map does not hold removes nothing) and answers a copy of
// the first id a walk over what remains yields, or "" when nothing remains. The caller holds
// the map's lock.
std::string remove_instance_and_pick_fallback(InstanceMap& instances, std::string_view id);

}  // namespace olvex::launcher_config
