#include "account/commands/vkelm_commands.hpp"

#include <utility>

#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "shell/command_registry.hpp"

namespace olvex::account::commands {

namespace vkelm = helpers::vkelm;

void register_vkelm_commands(shell::CommandRegistry& commands) {
  commands.add("refresh_vkelm_account",
               [](shell::CommandContext& ctx) -> boost::asio::awaitable<utils::Result<VkelmAccount, utils::OlvexError>> {
                 return vkelm::refresh_vkelm_account(ctx.app);
               });
  commands.add("retrieve_vkelm_friends",
               [](shell::CommandContext& ctx) -> boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> {
                 return vkelm::retrieve_vkelm_friends(ctx.app);
               });
}

}  // namespace olvex::account::commands
