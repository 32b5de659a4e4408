#pragma once
// LocalModInfo: one mod file of an instance as the pages see it. The descriptor readers fill
// what the archive says, the listing fills what the file system says, and the translation
// cache and the enrichment fill the translations.
//
// JSON (to the pages only; nothing reads it back): every member in declaration order, absent
// translations as null, the icon as the base64 text of its PNG ("" for no icon).

#include <filesystem>
#include <optional>
#include <string>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"
#include "utils/image/texture_image.hpp"

namespace olvex::instance::helpers::mods {

struct LocalModInfo {
  utils::image::TextureImage icon_src;  // 64 x 64, or empty
  bool enabled = false;
  std::string name;
  std::optional<std::string> translated_name;
  std::string version;
  ModLoaderType loader_type = ModLoaderType::Unknown;
  std::string file_name;  // the stem, without ".disabled" and the extension
  std::filesystem::path file_path;
  std::string description;
  std::optional<std::string> translated_description;
  bool potential_incompatibility = false;
};
OLVEX_RECORD_DECLARE(LocalModInfo)

}  // namespace olvex::instance::helpers::mods
