#include "account/helpers/vkelm/vkelm_wardrobe.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/url/path_segment.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

template <class T>
json::Status decode_as(const json::Value& answer, T& out) {
  return codec::decode_value(answer, out);
}

// The one word a backup's uploader is shown as: "local".
constexpr std::string_view kLocalUploader = "\xE6\x9C\xAC\xE5\x9C\xB0";

// The backup as a wardrobe entry, or none when its image cannot be read, does not decode, or
// is one the platform's wardrobe holds already.
std::optional<VkelmTexture> backup_entry(const SkinBackups& backups, const LocalSkinBackup& backup,
                                         const std::vector<std::string>& platform_hashes) {
  auto bytes = backups.read_backup_texture_bytes(backup.id);
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto image = utils::image::decode_image(data);
  if (!image) return std::nullopt;
  const std::string hash = texture_content_hash(*image);
  if (std::find(platform_hashes.begin(), platform_hashes.end(), hash) != platform_hashes.end()) return std::nullopt;
  VkelmTexture entry;
  entry.hash = "local-" + backup.id;
  entry.type = "skin";
  entry.name = backup.player_name;
  entry.model = backup.model == SkinModel::Slim ? "slim" : "default";
  entry.is_public = false;
  entry.uploader_name = std::string(kLocalUploader);
  entry.created_at = backup.created_at;
  entry.url = "data:image/png;base64," + utils::image::base64_encode(data);
  entry.collected = true;
  entry.local_backup = true;
  entry.local_backup_id = backup.id;
  return entry;
}

}  // namespace

std::optional<std::string> vkelm_path_segment(std::string_view text) {
  if (text.empty()) return std::string();
  return utils::url::encode_path_segment(text);
}

std::string vkelm_wardrobe_path(std::string_view type) {
  std::string path(kWardrobePath);
  if (!type.empty()) path += "?texture_type=" + utils::url::form_urlencode(type);
  return path;
}

std::string vkelm_library_path(std::uint32_t page, std::uint32_t limit, const std::optional<std::string>& type) {
  std::string path = std::string(kLibraryPath) + "?page=" + std::to_string(page) + "&limit=" + std::to_string(limit);
  if (type && !type->empty()) path += "&texture_type=" + utils::url::form_urlencode(*type);
  return path;
}

VkelmTask<std::vector<VkelmTexture>> fetch_vkelm_wardrobe(shell::AppHandle app, std::string type) {
  auto wardrobe = co_await vkelm_get_json<std::vector<VkelmTexture>>(app, vkelm_wardrobe_path(type),
                                                                     &decode_as<std::vector<VkelmTexture>>);
  if (!wardrobe) co_return utils::fail(std::move(wardrobe).error());
  absolutize_vkelm_texture_urls(*wardrobe);
  co_return std::move(wardrobe).value();
}

VkelmTask<void> vkelm_texture_request(shell::AppHandle app, std::string uuid_simple, std::string type,
                                      std::optional<std::string> hash) {
  auto segment = vkelm_path_segment(type);
  if (!segment) co_return utils::fail(code(AccountError::Invalid));
  json::Value::Object body;
  body["hash"] = hash ? json::Value(std::move(*hash)) : json::Value();
  auto answer = co_await vkelm_put_json(app, std::string(kProfileTexturesPath) + uuid_simple + "/" + *segment,
                                        json::Value(std::move(body)));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return utils::ok;
}

bool wants_skins(const std::optional<std::string>& type) {
  if (!type) return true;
  constexpr std::string_view skin = "skin";
  return type->size() == skin.size() && std::equal(type->begin(), type->end(), skin.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

utils::Result<std::vector<VkelmTexture>, AccountError> local_backup_textures(
    const SkinBackups& backups, const std::vector<std::string>& platform_hashes) {
  OLVEX_TRY(const LocalSkinBackupIndex index, backups.load_index());
  std::vector<VkelmTexture> entries;
  entries.reserve(index.backups.size());
  for (const LocalSkinBackup& backup : index.backups) {
    if (auto entry = backup_entry(backups, backup, platform_hashes)) entries.push_back(std::move(*entry));
  }
  return entries;
}

VkelmTask<std::vector<VkelmTexture>> retrieve_vkelm_wardrobe(shell::AppHandle app, std::optional<std::string> type,
                                                             std::optional<bool> local_only) {
  std::vector<VkelmTexture> platform;
  if (!local_only.value_or(false)) {
    auto wardrobe = co_await fetch_vkelm_wardrobe(app, type.value_or(""));
    if (!wardrobe) co_return utils::fail(std::move(wardrobe).error());
    platform = std::move(wardrobe).value();
  }
  if (!wants_skins(type)) co_return platform;
  std::vector<std::string> hashes;
  hashes.reserve(platform.size());
  for (const VkelmTexture& texture : platform) hashes.push_back(texture.hash);
  auto job = [backups = skin_backups_of(app), hashes = std::move(hashes)] {
    return local_backup_textures(backups, hashes);
  };
  const AccountError lost = AccountError::TextureError;
  auto local = co_await runtime::run_blocking(std::move(job), lost);
  if (!local) co_return utils::fail(code(local.error()));
  std::vector<VkelmTexture> result = std::move(local).value();
  result.insert(result.end(), std::make_move_iterator(platform.begin()), std::make_move_iterator(platform.end()));
  co_return result;
}

VkelmTask<VkelmTexturePage> retrieve_vkelm_skin_library(shell::AppHandle app, std::uint32_t page, std::uint32_t limit,
                                                        std::optional<std::string> type) {
  auto answer = co_await vkelm_get_json<VkelmTexturePage>(app, vkelm_library_path(page, limit, type),
                                                          &decode_as<VkelmTexturePage>);
  if (!answer) co_return utils::fail(std::move(answer).error());
  absolutize_vkelm_texture_urls(answer->items);
  co_return std::move(answer).value();
}

VkelmTask<void> collect_vkelm_texture(shell::AppHandle app, std::string hash) {
  auto segment = vkelm_path_segment(hash);
  if (!segment) co_return utils::fail(code(AccountError::Invalid));
  auto answer = co_await vkelm_post_json(app, std::string(kLibraryPath) + "/" + *segment + "/collect",
                                         json::Value::object());
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return utils::ok;
}

}  // namespace olvex::account::helpers::vkelm
