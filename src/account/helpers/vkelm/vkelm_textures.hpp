#pragma once
// Platform textures put on stored players:
//
//   apply_vkelm_texture_to_player {playerId, texture}                 -> null
//   apply_vkelm_outfit {playerId, textures, clearSkin, clearCape}     -> null
//
// Every refusal comes before any request, and the picture (downloaded, or the local backup's)
// is in hand before the platform or Minecraft services are asked: a failed download changes
// nothing anywhere. A skin that replaces an offline or Microsoft player's own is first kept in
// the local skin backup. No lock is held across a request; the final store finds the player
// again by id (gone: NOT_FOUND, although the platform has changed).

#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/player_info.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"

namespace olvex::account::helpers::vkelm {

// Removes every texture whose type has a member in the outfit body ("skin_hash" for SKIN,
// "cape_hash" for CAPE, a hash or null); the others keep their order.
void drop_replaced_textures(std::vector<Texture>& textures, const json::Value& body);

VkelmTask<void> apply_vkelm_texture_to_player(shell::AppHandle app, std::string player_id, VkelmTexture texture);
VkelmTask<void> apply_vkelm_outfit(shell::AppHandle app, std::string player_id, std::vector<VkelmTexture> textures,
                                   bool clear_skin, bool clear_cape);

}  // namespace olvex::account::helpers::vkelm
