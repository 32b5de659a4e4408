#pragma once
// The instance map: the instances found in the configured game directories, by id, behind one
// mutex, in no defined order. Set-up registers it empty; the instance refresh fills it.

#include <string>
#include <string_view>
#include <unordered_map>

#include "instance/models/instance.hpp"
#include "runtime/poison_mutex.hpp"

namespace olvex::instance {

// Keyed by instance id. A walk yields the entries in an order of the map's own.
using InstanceMap = std::unordered_map<std::string, Instance>;
using ManagedInstanceMap = runtime::PoisonMutex<InstanceMap>;

// Removes the entry of `id` (an id the map does not hold removes nothing) and answers a copy of
// the first id a walk over what remains yields, or "" when nothing remains. The caller holds
// the map's lock.
std::string remove_instance_and_pick_fallback(InstanceMap& instances, std::string_view id);

}  // namespace olvex::instance
