#include "utils/image/texture.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::utils::image {

OLVEX_ENUM_DEFINE(TextureType,
                  variant("SKIN", TextureType::Skin),
                  variant("CAPE", TextureType::Cape));

namespace {

constexpr std::string_view kSkinModelSpellings[] = {"default", "classic", "slim"};

// Compared after lower-casing, so "Slim" and "CLASSIC" read; only a plain string is a model
// (the one-key object form of the other enumerations is not). Lower-casing ASCII is enough:
// no other character lower-cases to a letter of the three spellings.
template <class R>
json::Status decode_skin_model(R& r, SkinModel& out) {
  OLVEX_TRY(const std::string_view given, r.string("a string"));
  std::string lower(given);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "default" || lower == "classic") {
    out = SkinModel::Default;
  } else if (lower == "slim") {
    out = SkinModel::Slim;
  } else {
    return fail(r.fix(json::unknown_variant(given, kSkinModelSpellings)));
  }
  return ok;
}

std::string_view skin_model_text(SkinModel model) { return model == SkinModel::Slim ? "slim" : "default"; }

}  // namespace

json::Status olvex_json_decode(json::TextReader& reader, SkinModel& out) { return decode_skin_model(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, SkinModel& out) { return decode_skin_model(reader, out); }
json::Status olvex_json_encode(json::Writer& writer, const SkinModel& in) {
  writer.string(skin_model_text(in));
  return ok;
}
json::Status olvex_json_to_value(const SkinModel& in, json::Value& out) {
  out = json::Value(std::string(skin_model_text(in)));
  return ok;
}

OLVEX_ENUM_DEFINE(PresetRole,
                  variant("steve", PresetRole::Steve),
                  variant("alex", PresetRole::Alex));

OLVEX_RECORD_DEFINE(Texture, "Texture", Lenient,
                    field("textureType", &Texture::texture_type, Required),
                    field("image", &Texture::image, Required),
                    field("model", &Texture::model, Required),
                    field("preset", &Texture::preset, Optional),
                    // Defaulted so that the positional form may leave it off the end.
                    field("sourceHash", &Texture::source_hash, Defaulted));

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
