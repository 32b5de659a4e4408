#pragma once
// The shell's plugin table in registration order: clipboard manager, deep link, dialog, file
// system, HTTP, opener, notification, OS information, process, single instance, window state.
//
// On Linux most are stand-ins that only hold their place in the table: the pages' own calls
// to clipboard, dialog, file-system, HTTP, notification, OS-information and process commands
// are not served by this layer. The deep-link, single-instance and window-state plugins do
// their work (deep_link.hpp, single_instance.hpp, window_state.hpp).

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/single_instance.hpp"

namespace olvex::shell {

struct PluginTableOptions {
  SingleInstanceHandler single_instance_handler;
  SingleInstanceOptions single_instance;
  // Front doors that run next to a launcher (`olvex invoke`, `olvex host`, tests) leave the
  // single-instance plugin out of the table.
  bool with_single_instance = true;
};

// A plugin that only holds its place in the table.
Plugin stand_in_plugin(std::string name);

std::vector<Plugin> standard_plugins(PluginTableOptions options);

}  // namespace olvex::shell
