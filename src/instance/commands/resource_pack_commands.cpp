/*
 * Builds one list from two passes over the same folder, first the archives whose names match the
 * given expression, then the subfolders. A pack whose content does not read is skipped, but a
 * failing pack_item ends the whole call.
 */
#include "instance/commands/resource_pack_commands.hpp"

#include <re2/re2.h>

#include "instance/helpers/listing/directory_listing.hpp"

namespace olvex::instance::commands {

namespace resourcepack = helpers::resourcepack;
namespace listing = helpers::listing;

// Matching is case-sensitive: "a.zip" is found, "a.ZIP" is not.
const re2::RE2& resource_pack_names() {
  static const re2::RE2 names(R"(\.zip$)");
  return names;
}

const re2::RE2& server_resource_pack_names() {
  static const re2::RE2 names(".*");
  return names;
}

utils::Result<std::vector<ResourcePackInfo>, std::string> list_resource_packs(
    const std::optional<std::filesystem::path>& folder, const re2::RE2& names) {
  std::vector<ResourcePackInfo> packs;
  if (!folder) return packs;
  auto archives = listing::list_files_matching_regex(*folder, names);
  // A failed listing turns into an empty vector, so the folder pass below still runs.
  for (const auto& path : archives ? *archives : std::vector<std::filesystem::path>{}) {
    auto content = resourcepack::read_zip_resource_pack(path);
    if (!content) continue;
    // An error returns from here and drops the packs gathered so far.
    OLVEX_TRY(auto item, resourcepack::pack_item(path, std::move(*content)));
    packs.push_back(std::move(item));
  }
  auto folders = listing::list_subdirectories(*folder);
  for (const auto& path : folders ? *folders : std::vector<std::filesystem::path>{}) {
    auto content = resourcepack::read_folder_resource_pack(path);
    if (!content) continue;
    OLVEX_TRY(auto item, resourcepack::pack_item(path, std::move(*content)));
    packs.push_back(std::move(item));
  }
  return packs;
}

}  // namespace olvex::instance::commands
