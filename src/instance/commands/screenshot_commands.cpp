/*
 * Lists shader packs, schematics and screenshots by file name and turns each match into a small
 * record. The three list functions share one path: listed() separates "nothing to list" from a
 * listing error, then stem_of() and the path text fill the record. Screenshots take one more stat
 * per file for their time.
 */
#include "instance/commands/screenshot_commands.hpp"

#include <re2/re2.h>
#include <sys/stat.h>

#include "instance/helpers/listing/directory_listing.hpp"
#include "instance/helpers/resourcepack/resource_pack.hpp"
#include "utils/codec/record.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::commands {

// The items below are built with braces in member order; name and path are both strings, so
// swapping the members would still compile.
OLVEX_RECORD_DEFINE(ShaderPackInfo, "ShaderPackInfo", Lenient, field("fileName", &ShaderPackInfo::file_name, Defaulted),
                    field("filePath", &ShaderPackInfo::file_path, Defaulted));
OLVEX_RECORD_DEFINE(SchematicInfo, "SchematicInfo", Lenient, field("name", &SchematicInfo::name, Defaulted),
                    field("filePath", &SchematicInfo::file_path, Defaulted));
OLVEX_RECORD_DEFINE(ScreenshotInfo, "ScreenshotInfo", Lenient, field("fileName", &ScreenshotInfo::file_name, Defaulted),
                    field("filePath", &ScreenshotInfo::file_path, Defaulted),
                    field("time", &ScreenshotInfo::time, Defaulted));

namespace {

namespace listing = helpers::listing;

using Paths = std::vector<std::filesystem::path>;

// The listed files of the folder, or none when there is nothing to list.
utils::Result<std::optional<Paths>, std::string> listed(const std::optional<std::filesystem::path>& dir,
                                                        const re2::RE2& names) {
  if (!dir) return std::optional<Paths>();
  struct stat info {};
  // Checked before listing, so that a folder that was never created gives an empty list instead of
  // the listing's error.
  if (::stat(dir->c_str(), &info) != 0) return std::optional<Paths>();
  OLVEX_TRY(auto paths, listing::list_files_matching_regex(*dir, names));
  return std::optional<Paths>(std::move(paths));
}

// The extension is cut from the converted text, so the result is valid UTF-8 whatever bytes the
// name holds.
std::string stem_of(const std::filesystem::path& path) {
  return helpers::resourcepack::file_stem_of(utils::utf8_lossy(path.filename().string()));
}

}  // namespace

utils::Result<std::vector<ShaderPackInfo>, std::string> list_shader_packs(const std::optional<std::filesystem::path>& dir) {
  static const re2::RE2 names(R"(\.zip$)");
  OLVEX_TRY(auto paths, listed(dir, names));
  std::vector<ShaderPackInfo> items;
  for (const auto& path : paths ? *paths : Paths{}) items.push_back({stem_of(path), utils::utf8_lossy(path.string())});
  return items;
}

utils::Result<std::vector<SchematicInfo>, std::string> list_schematics(const std::optional<std::filesystem::path>& dir) {
  // The dollar sign ties the extension to the end of the name: "base.litematic" matches,
  // "base.litematic.bak" does not.
  static const re2::RE2 names(R"(\.(litematic|schematic)$)");
  OLVEX_TRY(auto paths, listed(dir, names));
  std::vector<SchematicInfo> items;
  for (const auto& path : paths ? *paths : Paths{}) items.push_back({stem_of(path), utils::utf8_lossy(path.string())});
  return items;
}

utils::Result<std::vector<ScreenshotInfo>, std::string> list_screenshots(const std::optional<std::filesystem::path>& dir) {
  static const re2::RE2 names(R"(\.(jpg|jpeg|png)$)");
  OLVEX_TRY(auto paths, listed(dir, names));
  std::vector<ScreenshotInfo> items;
  for (const auto& path : paths ? *paths : Paths{}) {
    struct stat info {};
    // The file can vanish between the listing and this call; skipping it keeps the other
    // screenshots.
    if (::stat(path.c_str(), &info) != 0) continue;
    const auto seconds = info.st_mtim.tv_sec;
    // The seconds are signed, and a cast of -1 would wrap to a huge number, so values below zero
    // become 0. Fractions are dropped: 12.9 s gives 12.
    items.push_back({stem_of(path), utils::utf8_lossy(path.string()), seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0});
  }
  return items;
}

}  // namespace olvex::instance::commands
