#pragma once
// The registration of the publish commands that read the channel and the instance ahead of a
// publish: projects, recommendation and deletion, the publishable check, the publish tree and
// the file diff; and the list of publish jobs waiting on disk.

#include "instance/modpack_publish/service_client.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_publish::commands {

// `access` is the platform client's side of the member's session (its role and its authorised
// request).
void register_publish_preparation_commands(shell::CommandRegistry& commands, PublisherAccess access);

}  // namespace olvex::instance::modpack_publish::commands
