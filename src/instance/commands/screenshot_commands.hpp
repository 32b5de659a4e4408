#pragma once
// retrieve_shader_pack_list, retrieve_schematic_list and retrieve_screenshot_list (in call):
// the files of one folder whose names an expression finds, as small records in listing order.
// Nothing inside the files is read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {

struct ShaderPackInfo {
  std::string file_name;
  std::string file_path;
};
OLVEX_RECORD_DECLARE(ShaderPackInfo)

struct SchematicInfo {
  std::string name;
  std::string file_path;
};
OLVEX_RECORD_DECLARE(SchematicInfo)

struct ScreenshotInfo {
  std::string file_name;
  std::string file_path;
  std::uint64_t time = 0;  // last modification, whole seconds since 1970; 0 for earlier times
};
OLVEX_RECORD_DECLARE(ScreenshotInfo)

// [] without a folder (no such instance) or when the folder's metadata cannot be read; the
// listing's error text when the path is no folder or cannot be listed.
utils::Result<std::vector<ShaderPackInfo>, std::string> list_shader_packs(const std::optional<std::filesystem::path>& dir);
utils::Result<std::vector<SchematicInfo>, std::string> list_schematics(const std::optional<std::filesystem::path>& dir);
// A screenshot whose metadata is gone by the time its item is built is left out.
utils::Result<std::vector<ScreenshotInfo>, std::string> list_screenshots(const std::optional<std::filesystem::path>& dir);

}  // namespace olvex::instance::commands
