// The executable's entry: says how the launcher is made (plugin table, set-up, dispatcher) and
// hands the command line to the front doors (shell/bridge/front_doors.hpp).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/commands/launcher_commands.hpp"
#include "lib/exit_cleanup.hpp"
#include "lib/setup.hpp"
#include "shell/app.hpp"
#include "shell/app_manifest.hpp"
#include "shell/bridge/front_doors.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace {

using namespace olvex;

// The set-up routine (lib/setup.hpp): one table of steps, each subsystem filling its own row.
utils::Result<void, std::string> launcher_setup(shell::AppHandle& app) { return lib::app_setup(app); }

// A second launch of the desktop launcher brings its main window forward.
void show_main_window(shell::AppHandle& app, std::vector<std::string>, std::string) {
  if (auto main = app.get_window("main")) {
    (void)main->show();
    (void)main->set_focus();
  }
}

utils::Result<shell::App, shell::BuildFailure> build_launcher(const shell::bridge::LaunchMode& mode) {
  auto dispatcher = lib::launcher_dispatcher();
  if (!dispatcher) return utils::fail(shell::BuildFailure{dispatcher.error()});

  shell::PluginTableOptions plugins;
  plugins.single_instance_handler = show_main_window;
  // `olvex invoke` and `olvex host` run beside a launcher, never instead of one.
  plugins.with_single_instance = mode.door == shell::bridge::FrontDoor::Desktop;
  plugins.single_instance.launch.args = mode.args;
  std::error_code ec;
  plugins.single_instance.launch.cwd = std::filesystem::current_path(ec).string();

  shell::Builder builder;
  for (shell::Plugin& plugin : shell::standard_plugins(std::move(plugins))) builder.plugin(std::move(plugin));
  builder.setup([mode](shell::AppHandle& app) -> utils::Result<void, std::string> {
    app.manage(mode);
    return launcher_setup(app);
  });
  builder.invoke_handler((*dispatcher)->invoke_handler());
  return builder.build(shell::launcher_manifest());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const shell::bridge::Launcher launcher{build_launcher, lib::run_event_handler};
  const int code = shell::bridge::run_front_door(std::move(args), launcher);
  // The runtime's workers outlive the front door (work still running at exit ends with the
  // process), so the process ends here without running static destructors and library clean-up
  // handlers under their feet: a worker releasing its last HTTP client while the TLS library
  // tears itself down would crash an exit that was meant to succeed.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
