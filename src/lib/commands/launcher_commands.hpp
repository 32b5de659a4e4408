#pragma once
// Every module's command registrations, gathered for the dispatcher. A module that lands adds
// its register function to launcher_command_registry(); until then its table rows answer
// "Command X not found".

#include <memory>
#include <string>

#include "lib/commands/dispatcher.hpp"
#include "lib/commands/utility_commands.hpp"
#include "shell/command_registry.hpp"
#include "utils/result.hpp"

namespace olvex::lib {

shell::CommandRegistry launcher_command_registry(UtilitySources sources = system_utility_sources());

// The dispatcher over launcher_command_registry(); fails when a registration does not fit the
// command table (a programming error that should stop the launcher at start).
utils::Result<std::shared_ptr<Dispatcher>, std::string> launcher_dispatcher(
    UtilitySources sources = system_utility_sources());

}  // namespace olvex::lib
