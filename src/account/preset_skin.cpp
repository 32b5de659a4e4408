/*
 * Builds a ready-to-use skin texture from one of the shipped pictures. The role is turned into a
 * resource path, the file is read and decoded, and the result is labelled with the matching model
 * and preset.
 */
#include "account/preset_skin.hpp"

#include <span>

#include "platform/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/image/image_decode.hpp"

namespace olvex::account {

utils::Result<Texture, AccountError> load_preset_skin(const utils::AppDirectories& dirs, PresetRole role) {
  // Every role other than Alex takes the steve picture. The model below is chosen by the same
  // test, so a new role needs both places changed.
  const std::string name = role == PresetRole::Alex ? "alex" : "steve";
  auto path = utils::resolve_app_data_path(dirs, "assets/skins/" + name + ".png");
  if (!path) return utils::fail(AccountError::TextureError);
  auto bytes = utils::read_file(*path);
  if (!bytes) return utils::fail(AccountError::TextureError);
  auto image = utils::image::decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return utils::fail(AccountError::TextureError);
  Texture texture;
  texture.texture_type = TextureType::Skin;
  texture.image = std::move(*image);
  texture.model = role == PresetRole::Alex ? SkinModel::Slim : SkinModel::Default;
  texture.preset = role;
  return texture;
}

utils::Result<Texture, AccountError> load_preset_skin(const shell::AppHandle& app, PresetRole role) {
  return load_preset_skin(app.paths(), role);
}

}  // namespace olvex::account
