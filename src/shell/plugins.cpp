/*
 * Builds the plugin list in a fixed order, mixing entries that have only a name with the plugins
 * that do work.
 */
#include "shell/plugins.hpp"

#include "shell/deep_link.hpp"
#include "shell/window_state.hpp"

namespace olvex::shell {

Plugin stand_in_plugin(std::string name) {
  Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}

std::vector<Plugin> standard_plugins(PluginTableOptions options) {
  std::vector<Plugin> table;
  table.push_back(stand_in_plugin("clipboard-manager"));
  table.push_back(deep_link_plugin());
  table.push_back(stand_in_plugin("dialog"));
  table.push_back(stand_in_plugin("fs"));
  table.push_back(stand_in_plugin("http"));
  table.push_back(stand_in_plugin("opener"));
  table.push_back(stand_in_plugin("notification"));
  table.push_back(stand_in_plugin("os"));
  table.push_back(stand_in_plugin("process"));
  // Without it the table has 10 entries instead of 11, and window state directly follows process.
  // The handler and options can be moved because this function owns its copy of them.
  if (options.with_single_instance) {
    table.push_back(single_instance_plugin(std::move(options.single_instance_handler),
                                           std::move(options.single_instance)));
  }
  table.push_back(window_state_plugin());
  return table;
}

}  // namespace olvex::shell
