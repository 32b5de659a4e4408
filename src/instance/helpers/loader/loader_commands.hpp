#pragma once
// The commands of the loader life-cycle and the loader change, all spawned:
// prepare_mod_loader_install ("instanceId", "component"), finish_mod_loader_install
// ("instanceId"), check_change_mod_loader_availablity ("instanceId") and change_mod_loader
// ("instanceId", "newModLoader", "isInstallFabricApi"). None emits events of its own: the pages
// follow the groups they schedule through the task events.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::helpers::loader {

void register_loader_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::helpers::loader
