#pragma once
// The community platform's content commands of the pages: the servers' message boards, the
// announcements, the wardrobe and skin library, profile creation, and platform textures put
// on players (account/helpers/vkelm: vkelm_messages, vkelm_wardrobe, vkelm_profiles,
// vkelm_textures).

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account::commands {

void register_vkelm_content_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account::commands
