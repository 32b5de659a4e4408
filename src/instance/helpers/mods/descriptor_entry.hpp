#pragma once
// Reading one descriptor file out of a mod archive, and the mod icon's fixed size. Shared by
// the readers of every descriptor format.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "utils/image/texture_image.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace olvex::instance::helpers::mods {

// Descriptors are a few kilobytes; anything this large is a bomb or no descriptor at all.
inline constexpr std::size_t kMaxDescriptorBytes = std::size_t{4} << 20;

// The entry stored under exactly `name`, read whole with its checksum checked; none when it is
// missing, a folder, larger than kMaxDescriptorBytes uncompressed, or fails to read.
std::optional<std::string> read_descriptor_entry(struct zip* archive, std::string_view name);

// The picture of entry `name` at 64 x 64 (nearest neighbour); the empty image when the entry
// is missing or no picture.
utils::image::TextureImage read_mod_icon(struct zip* archive, std::string_view name);

// 64 x 64 by nearest neighbour; a picture already that size is kept as it is.
utils::image::TextureImage scale_mod_icon(const utils::image::TextureImage& image);

}  // namespace olvex::instance::helpers::mods
