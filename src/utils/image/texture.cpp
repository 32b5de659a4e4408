#include "utils/image/texture.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::utils::image {

OLVEX_ENUM_DEFINE(TextureType,
                  variant("SKIN", TextureType::Skin),
                  variant("CAPE", TextureType::Cape));

// The first spelling of a value is the one written, so "classic" only ever comes in.
OLVEX_ENUM_DEFINE(SkinModel,
                  variant("default", SkinModel::Default),
                  variant("classic", SkinModel::Default),
                  variant("slim", SkinModel::Slim));

OLVEX_ENUM_DEFINE(PresetRole,
                  variant("steve", PresetRole::Steve),
                  variant("alex", PresetRole::Alex));

OLVEX_RECORD_DEFINE(Texture, "Texture", Lenient,
                    field("textureType", &Texture::texture_type, Required),
                    field("image", &Texture::image, Required),
                    field("model", &Texture::model, Required),
                    field("preset", &Texture::preset, Optional),
                    field("sourceHash", &Texture::source_hash, Optional));

json::JsonResult<std::string> serialize_texture_image_png(const Texture& texture) {
  return codec::encode_pretty(texture);
}

json::JsonResult<Texture> texture_deserialize(const json::Value& value) {
  Texture texture;
  OLVEX_CHECK(codec::decode_value(value, texture));
  return texture;
}

json::JsonResult<TextureImage> texture_image_deserialize(std::string_view json_text) {
  TextureImage image;
  OLVEX_CHECK(codec::decode_text(json_text, image));
  return image;
}

json::JsonResult<TextureImage> decode_texture_image(const json::Value& value) {
  TextureImage image;
  OLVEX_CHECK(codec::decode_value(value, image));
  return image;
}

}  // namespace olvex::utils::image
