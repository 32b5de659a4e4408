#include "instance/helpers/mods/descriptor_entry.hpp"


#include "instance/helpers/listing/directory_listing.hpp"
#include "utils/image/resize.hpp"

namespace olvex::instance::helpers::mods {

std::optional<std::string> read_descriptor_entry(struct zip* archive, std::string_view name) {
  return listing::read_jar_entry_bytes(archive, name, kMaxDescriptorBytes);
}

utils::image::TextureImage scale_mod_icon(const utils::image::TextureImage& image) {
  if (image.width() == 64 && image.height() == 64) return image;
  return utils::image::resize_nearest(image, 64, 64);
}

utils::image::TextureImage read_mod_icon(struct zip* archive, std::string_view name) {
  auto image = listing::read_jar_entry_image(archive, name);
  if (!image) return {};
  return scale_mod_icon(*image);
}

}  // namespace olvex::instance::helpers::mods
