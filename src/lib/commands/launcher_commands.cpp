#include "lib/commands/launcher_commands.hpp"

#include "lib/tray_popup.hpp"

namespace olvex::lib {

shell::CommandRegistry launcher_command_registry(UtilitySources sources) {
  shell::CommandRegistry commands;
  register_utility_commands(commands, std::move(sources));
  register_tray_commands(commands);
  return commands;
}

utils::Result<std::shared_ptr<Dispatcher>, std::string> launcher_dispatcher(UtilitySources sources) {
  return Dispatcher::create(launcher_command_registry(std::move(sources)));
}

}  // namespace olvex::lib
