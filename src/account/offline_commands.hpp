#pragma once
// Offline players: players that sign in nowhere, whose UUID comes from their name unless the
// user gives one, and whose skins are a preset, a platform texture or a picture file.
//
//   add_player_offline {username, uuid, textures?}              (spawned)     -> null
//   update_player_skin_offline_preset {playerId, presetRole}     (in the call) -> null
//   update_player_skin_offline_local {playerId, imagePath,
//                                     textureType, skinModel}    (spawned)     -> null
//
// A new player is selected (the configuration saved) before it is appended and the store
// saved; a changed skin is first copied into the local skin backup. Lock order: the account
// store, then the configuration; pictures are read and downloaded before any lock is taken,
// except the preset of the preset command, which is read under the store's lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/player_info.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"
#include "utils/uuid.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account {

// The name-based (version 5, SHA-1) UUID of "OfflinePlayer:" + username in the URL namespace.
utils::Uuid offline_player_uuid(std::string_view username);

// The random bit that picks the first preset; true gives "alex".
using PresetCoin = bool (*)();

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_player_offline(
    shell::AppHandle app, std::string username, std::string uuid, std::optional<std::vector<VkelmTexture>> textures,
    PresetCoin coin = nullptr);

utils::Result<void, utils::OlvexError> update_player_skin_offline_preset(const shell::AppHandle& app,
                                                                         std::string_view player_id,
                                                                         PresetRole role);

// A skin or cape file holds a few kilobytes (a high-resolution one well below a megabyte); a
// larger file is refused unread.
inline constexpr std::uint64_t kSkinFileLimit = 4 * 1024 * 1024;

// The picture of a local file, "TEXTURE_ERROR" when it is no regular file of at most
// kSkinFileLimit bytes (a FIFO or a device is never read) or no decodable picture. Blocking.
utils::Result<utils::image::TextureImage, utils::OlvexError> load_local_skin_image(const std::filesystem::path& path);

// `image_path` "dummy" (exactly) is the placeholder picture; any other text is a file path.
// Blocking: the command below runs the picture's read on the blocking pool.
utils::Result<void, utils::OlvexError> update_offline_local_skin(const shell::AppHandle& app,
                                                                 std::string_view player_id,
                                                                 const std::string& image_path, TextureType type,
                                                                 SkinModel model);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_player_skin_offline_local(
    shell::AppHandle app, std::string player_id, std::string image_path, TextureType type, SkinModel model);

void register_offline_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account
