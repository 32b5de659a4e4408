#include "lib/second_launch.hpp"

#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace olvex::lib {

void single_instance_handler(shell::AppHandle& app, std::vector<std::string>, std::string) {
  const auto main = app.get_window("main");
  if (!main) return;
  (void)main->show();
  (void)main->set_focus();
}

std::vector<shell::Plugin> launcher_plugins(shell::LaunchRequest this_launch, bool with_single_instance,
                                            bool links_only) {
  shell::PluginTableOptions options;
  if (!links_only) options.single_instance_handler = single_instance_handler;
  options.single_instance.launch = std::move(this_launch);
  options.single_instance.hand_over = !links_only;
  options.with_single_instance = with_single_instance;
  return shell::standard_plugins(std::move(options));
}

}  // namespace olvex::lib
