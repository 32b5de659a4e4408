#include <string>

#include "utils/codec/codec.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/image/texture_text.hpp"

namespace olvex::utils::image {

namespace {

// One rule for both kinds of reader: a JSON string, decoded as the text form. The empty text
// is what the writer gives a zero-sized image, so it reads back as one.
template <class Reader>
json::Status decode_image_member(Reader& reader, TextureImage& out) {
  OLVEX_TRY(const std::string_view text, reader.string("a string"));
  if (text.empty()) {
    out = TextureImage();
    return ok;
  }
  auto image = texture_image_from_text(text);
  if (!image) return fail(reader.fix(json::data_error(std::move(image).error().message)));
  out = std::move(image).value();
  return ok;
}

}  // namespace

json::Status olvex_json_decode(json::TextReader& reader, TextureImage& out) {
  return decode_image_member(reader, out);
}

json::Status olvex_json_decode(json::ValueReader& reader, TextureImage& out) {
  return decode_image_member(reader, out);
}

json::Status olvex_json_encode(json::Writer& writer, const TextureImage& in) {
  auto text = texture_image_serialize(in);
  if (!text) return fail(json::data_error(std::move(text).error().message));
  writer.string(*text);
  return ok;
}

json::Status olvex_json_to_value(const TextureImage& in, json::Value& out) {
  auto text = texture_image_serialize(in);
  if (!text) return fail(json::data_error(std::move(text).error().message));
  out = json::Value(std::move(text).value());
  return ok;
}

}  // namespace olvex::utils::image
