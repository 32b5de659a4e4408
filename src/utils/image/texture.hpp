#pragma once
// Texture: a player's skin or cape as the account store and the pages hold it. Its JSON form
// is an object with "textureType", "image", "model", "preset" and "sourceHash" in that order
// (all five always written, the optional ones as null), or the same values as an array of 4
// or 5 ("sourceHash" may be left off the end). Unknown members are skipped; "textureType",
// "image" and "model" are required. The image text "" reads as the zero-sized image.

#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::utils::image {

// "SKIN" / "CAPE", case-sensitive.
enum class TextureType { Skin, Cape };
OLVEX_ENUM_DECLARE(TextureType)

// "default" / "slim"; "classic" also reads as default; read in any letter case.
enum class SkinModel { Default, Slim };
OLVEX_ENUM_DECLARE(SkinModel)

// Which built-in skin an image is: "steve" / "alex".
enum class PresetRole { Steve, Alex };
OLVEX_ENUM_DECLARE(PresetRole)

struct Texture {
  TextureType texture_type = TextureType::Skin;
  TextureImage image;
  SkinModel model = SkinModel::Default;
  std::optional<PresetRole> preset;
  std::optional<std::string> source_hash;

  friend bool operator==(const Texture&, const Texture&) = default;
};
OLVEX_RECORD_DECLARE(Texture)

// The record in the indented layout of the account store.
json::JsonResult<std::string> serialize_texture_image_png(const Texture& texture);

// The record from a parsed JSON value.
json::JsonResult<Texture> texture_deserialize(const json::Value& value);

// A texture image from the JSON string that holds its text form: from JSON text, and from a
// parsed value. Both apply the same rule.
json::JsonResult<TextureImage> texture_image_deserialize(std::string_view json_text);
json::JsonResult<TextureImage> decode_texture_image(const json::Value& value);

}  // namespace olvex::utils::image
