#pragma once
// What the running launcher does when it is started again, and the plugin table it is built
// with. The deep link of the second launch has already been forwarded by the shell
// ("deep-link://new-url") when the handler runs.

#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"

namespace olvex::lib {

// Shows the main window and gives it the focus, ignoring failures; nothing without one.
void single_instance_handler(shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

// The shell's plugin table with single_instance_handler; `this_launch` is handed to a running
// launcher when there is one. Without the single-instance check for `olvex invoke`, which runs
// beside a launcher. With `links_only` (`olvex host`) it only listens, and a launch handed to it
// brings nothing but its deep link (forwarded by the shell): the host has no window to show.
std::vector<shell::Plugin> launcher_plugins(shell::LaunchRequest this_launch, bool with_single_instance = true,
                                            bool links_only = false);

}  // namespace olvex::lib
