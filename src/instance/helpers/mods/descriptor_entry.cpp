#include "instance/helpers/mods/descriptor_entry.hpp"

#include <zip.h>

#include "instance/helpers/listing/directory_listing.hpp"
#include "utils/image/resize.hpp"

namespace olvex::instance::helpers::mods {

std::optional<std::string> read_descriptor_entry(struct zip* archive, std::string_view name) {
  if (archive == nullptr || name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string stored(name);
  const zip_int64_t index = zip_name_locate(archive, stored.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      stat.size > kMaxDescriptorBytes) {
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return std::nullopt;
  // One byte of room past the declared size catches content that runs longer than it says;
  // reading on to the reported end is what makes the reader check the CRC.
  std::string bytes(static_cast<std::size_t>(stat.size) + 1, '\0');
  std::size_t filled = 0;
  bool failed = false;
  for (;;) {
    if (filled == bytes.size()) {
      failed = true;
      break;
    }
    const zip_int64_t got = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  zip_fclose(file);
  if (failed || filled != stat.size) return std::nullopt;
  bytes.resize(filled);
  return bytes;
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
