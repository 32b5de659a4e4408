#include "account/commands/vkelm_commands.hpp"

#include <cstdint>
#include <utility>

#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_login.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/helpers/vkelm/vkelm_stream.hpp"
#include "account/helpers/vkelm/vkelm_sync.hpp"
#include "shell/command_registry.hpp"

namespace olvex::account {
OLVEX_COMMAND_ARG_TYPE(DeviceAuthResponseInfo, "DeviceAuthResponseInfo")
}  // namespace olvex::account

namespace olvex::account::commands {

namespace vkelm = helpers::vkelm;

template <class T>
using Answer = boost::asio::awaitable<utils::Result<T, utils::OlvexError>>;

void register_vkelm_commands(shell::CommandRegistry& commands) {
  commands.add("login_vkelm_account", [](shell::CommandContext& ctx, DeviceAuthResponseInfo info) -> Answer<VkelmAccount> {
    return vkelm::login_vkelm_account(ctx.app, std::move(info));
  });
  commands.add("retrieve_vkelm_account", [](shell::CommandContext& ctx) { return vkelm::retrieve_vkelm_account(ctx.app); });
  commands.add("logout_vkelm_account",
               [](shell::CommandContext& ctx) -> Answer<void> { return vkelm::logout_vkelm_account(ctx.app); });
  commands.add("refresh_vkelm_account",
               [](shell::CommandContext& ctx) -> Answer<VkelmAccount> { return vkelm::refresh_vkelm_account(ctx.app); });
  commands.add("sync_vkelm_account",
               [](shell::CommandContext& ctx) -> Answer<VkelmAccount> { return vkelm::sync_vkelm_account(ctx.app); });
  commands.add("checkin_vkelm_account", [](shell::CommandContext& ctx) -> Answer<vkelm::VkelmCheckinResult> {
    return vkelm::checkin_vkelm_account(ctx.app);
  });
  commands.add("retrieve_vkelm_friends",
               [](shell::CommandContext& ctx) -> Answer<json::Value> { return vkelm::retrieve_vkelm_friends(ctx.app); });
  commands.add("start_vkelm_friend_message_stream", [](shell::CommandContext& ctx) -> utils::Result<void, utils::OlvexError> {
    vkelm::start_friend_message_stream(ctx.app);
    return utils::ok;
  });
  commands.add("send_vkelm_friend_message",
               [](shell::CommandContext& ctx, std::uint64_t friend_id, std::string content) -> Answer<json::Value> {
                 return vkelm::send_vkelm_friend_message(ctx.app, friend_id, std::move(content));
               });
}

}  // namespace olvex::account::commands
