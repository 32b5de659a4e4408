#pragma once
// The platform's textures: the member's wardrobe (with the local skin backups dressed as
// textures of their own), the public skin library page by page, collecting a library texture,
// and setting or clearing one game profile's texture.
//
//   retrieve_vkelm_wardrobe {textureType?, localOnly?}        -> [VkelmTexture]
//   retrieve_vkelm_skin_library {page, limit, textureType?}    -> VkelmTexturePage
//   collect_vkelm_texture {hash}                               -> null
//
// Texture types and hashes from the pages or the platform are percent-encoded wherever they
// enter a path or a query, so none can add a segment or a parameter; "skin", "cape", "CAPE"
// and hex hashes go as they are. Every "url" of the platform is made absolute against its
// origin; a backup's is a data URL of its PNG file byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/skin_backup.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kWardrobePath = "/api/launcher/skins/wardrobe";
inline constexpr std::string_view kLibraryPath = "/api/launcher/skins/library";
inline constexpr std::string_view kProfileTexturesPath = "/api/launcher/skins/profiles/";

// A text from outside as one path segment: "" stays an empty segment; "." and ".." (which
// every URL parser reads as a step, escaped or not) give none.
std::optional<std::string> vkelm_path_segment(std::string_view text);

// The wardrobe path, with "?texture_type=" and the type when it is not empty.
std::string vkelm_wardrobe_path(std::string_view type);
std::string vkelm_library_path(std::uint32_t page, std::uint32_t limit, const std::optional<std::string>& type);

// The wardrobe of that type ("" for all), the urls made absolute.
VkelmTask<std::vector<VkelmTexture>> fetch_vkelm_wardrobe(shell::AppHandle app, std::string type);
// PUT "/api/launcher/skins/profiles/<uuid>/<type>" with {"hash": hash or null}; any 2xx JSON
// answer is success. INVALID, with nothing sent, for a type of "." or "..".
VkelmTask<void> vkelm_texture_request(shell::AppHandle app, std::string uuid_simple, std::string type,
                                      std::optional<std::string> hash);

// Whether the pages want skins: no type, or "skin" in any ASCII case.
bool wants_skins(const std::optional<std::string>& type);

// The backups of the index as wardrobe entries, in index order, leaving out those whose image
// cannot be read or decoded and those whose content hash is among `platform_hashes`. Fails
// only when the index cannot be loaded (TEXTURE_ERROR, PARSE_ERROR). Blocking.
utils::Result<std::vector<VkelmTexture>, AccountError> local_backup_textures(
    const SkinBackups& backups, const std::vector<std::string>& platform_hashes);

VkelmTask<std::vector<VkelmTexture>> retrieve_vkelm_wardrobe(shell::AppHandle app, std::optional<std::string> type,
                                                             std::optional<bool> local_only);
VkelmTask<VkelmTexturePage> retrieve_vkelm_skin_library(shell::AppHandle app, std::uint32_t page, std::uint32_t limit,
                                                        std::optional<std::string> type);
// POST {} to the texture's collect path; the answer must be JSON and is not looked at.
VkelmTask<void> collect_vkelm_texture(shell::AppHandle app, std::string hash);

}  // namespace olvex::account::helpers::vkelm
