#include "account/commands/vkelm_content_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/helpers/vkelm/vkelm_messages.hpp"
#include "account/helpers/vkelm/vkelm_profiles.hpp"
#include "account/helpers/vkelm/vkelm_textures.hpp"
#include "account/helpers/vkelm/vkelm_wardrobe.hpp"
#include "shell/command_registry.hpp"

namespace olvex::account {
OLVEX_COMMAND_ARG_TYPE(VkelmTexture, "VkelmTexture")
}  // namespace olvex::account

namespace olvex::account::commands {

namespace vkelm = helpers::vkelm;

template <class T>
using Answer = boost::asio::awaitable<utils::Result<T, utils::OlvexError>>;

void register_vkelm_content_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_vkelm_server_messages", [](shell::CommandContext& ctx) -> Answer<std::vector<VkelmServerMessageGroup>> {
    return vkelm::retrieve_vkelm_server_messages(ctx.app);
  });
  commands.add("send_vkelm_server_message",
               [](shell::CommandContext& ctx, std::uint64_t server_id, std::string sender_mc_id,
                  std::string content) -> Answer<VkelmServerMessage> {
                 return vkelm::send_vkelm_server_message(ctx.app, server_id, std::move(sender_mc_id), std::move(content));
               });
  commands.add("retrieve_vkelm_announcements", [](shell::CommandContext& ctx) -> Answer<std::vector<VkelmAnnouncement>> {
    return vkelm::retrieve_vkelm_announcements(ctx.app);
  });
  commands.add("retrieve_vkelm_wardrobe",
               [](shell::CommandContext& ctx, std::optional<std::string> type,
                  std::optional<bool> local_only) -> Answer<std::vector<VkelmTexture>> {
                 return vkelm::retrieve_vkelm_wardrobe(ctx.app, std::move(type), local_only);
               });
  commands.add("retrieve_vkelm_skin_library",
               [](shell::CommandContext& ctx, std::uint32_t page, std::uint32_t limit,
                  std::optional<std::string> type) -> Answer<VkelmTexturePage> {
                 return vkelm::retrieve_vkelm_skin_library(ctx.app, page, limit, std::move(type));
               });
  commands.add("collect_vkelm_texture", [](shell::CommandContext& ctx, std::string hash) -> Answer<void> {
    return vkelm::collect_vkelm_texture(ctx.app, std::move(hash));
  });
  commands.add("create_vkelm_profile",
               [](shell::CommandContext& ctx, std::string name, std::optional<std::string> skin_hash,
                  std::optional<std::string> cape_hash) -> Answer<VkelmProfile> {
                 return vkelm::create_vkelm_profile(ctx.app, std::move(name), std::move(skin_hash), std::move(cape_hash));
               });
  commands.add("apply_vkelm_texture_to_player",
               [](shell::CommandContext& ctx, std::string player_id, VkelmTexture texture) -> Answer<void> {
                 return vkelm::apply_vkelm_texture_to_player(ctx.app, std::move(player_id), std::move(texture));
               });
  commands.add("apply_vkelm_outfit",
               [](shell::CommandContext& ctx, std::string player_id, std::vector<VkelmTexture> textures,
                  bool clear_skin, bool clear_cape) -> Answer<void> {
                 return vkelm::apply_vkelm_outfit(ctx.app, std::move(player_id), std::move(textures), clear_skin,
                                                  clear_cape);
               });
}

}  // namespace olvex::account::commands
