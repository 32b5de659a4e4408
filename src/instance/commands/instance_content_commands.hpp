#pragma once
// Registration of the instance contents commands: worlds, the server list, resource packs,
// shader packs, schematics and screenshots. The status client is passed in, because it lives
// in the discovery module, above this one.

#include "instance/helpers/server/server_status_queries.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::commands {

void register_instance_content_commands(shell::CommandRegistry& commands, helpers::server::StatusQueryFn query);

}  // namespace olvex::instance::commands
