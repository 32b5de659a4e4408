#pragma once
// Keeping the stored selected instance valid after a refresh. An id of the older form — a game
// directory's name, ":" and an instance's folder name — is translated once into that instance's
// id; any other id that the map does not hold is left as it is.

#include <string_view>

#include "instance/models/instance_map.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers {

// The instance an older-form id names (split at its first ":"), or null: also for an id of the
// current form (36 bytes, a UUID) that is simply not in the map. Of two instances that match
// (two game directories of one name), the one a walk over the map meets first.
const Instance* migrate_selected_instance_id(const InstanceMap& instances, std::string_view stored);

// Under the configuration's lock (a poisoned lock: nothing happens): a selected id that is
// empty or in the map stays; an older-form id that names an instance is replaced by that
// instance's id, with its change event, and the configuration is saved. Failures of the update
// or the save are dropped. The caller holds no lock of the instance map.
void ensure_selected_instance(const shell::AppHandle& app, const InstanceMap& instances);

}  // namespace olvex::instance::helpers
