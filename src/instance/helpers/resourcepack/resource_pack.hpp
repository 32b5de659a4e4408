#pragma once
// Resource packs of an instance, as ZIP archives or folders holding "pack.mcmeta" (the
// description) and "pack.png" (the icon). Nothing is written. "pack.mcmeta" is read up to
// 1 MiB and "pack.png" up to 16 MiB; beyond that the pack shows no description or no icon.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::resourcepack {

inline constexpr std::size_t kMaxMetadataBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxIconBytes = std::size_t{16} << 20;
inline constexpr std::uint32_t kIconSize = 64;

struct ResourcePackInfo {
  std::string name;                     // the stem of the file or folder name
  std::string description;              // "" when there is none usable
  std::optional<std::string> icon_src;  // Base64 of a 64 x 64 PNG, no "data:" prefix
  std::string file_path;
};
OLVEX_RECORD_DECLARE(ResourcePackInfo)

struct PackContent {
  std::string description;
  std::optional<utils::image::TextureImage> icon;
};

// A name up to, not including, its last "."; a name without a dot, or whose only dot is its
// first character, stays whole.
std::string file_stem_of(std::string_view name);

// The description of "pack.mcmeta" bytes: "pack"."description" when it is a string, else "".
// A leading UTF-8 byte-order mark is skipped; text that is no JSON fails.
utils::Result<std::string, std::string> pack_description(std::string_view bytes);

utils::Result<PackContent, std::string> read_zip_resource_pack(const std::filesystem::path& path);
utils::Result<PackContent, std::string> read_folder_resource_pack(const std::filesystem::path& folder);

// Exactly 64 x 64 by nearest-neighbour sampling: source column floor((x + 0.5) * width / 64).
utils::image::TextureImage icon_of_size(const utils::image::TextureImage& image);

// The list item of a pack at `path`; fails only when the icon cannot be encoded.
utils::Result<ResourcePackInfo, std::string> pack_item(const std::filesystem::path& path, PackContent content);

}  // namespace olvex::instance::helpers::resourcepack
