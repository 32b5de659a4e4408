/*
 * Works out game version, mod loader and OptiFine version from a parsed version JSON.
 * summarize_client_profile picks one of two sources, component patches or library coordinates, and
 * never mixes them. On the library side a name is split into a coordinate, matched against known
 * loader artifacts, and for NeoForge completed from the game arguments.
 */
#include "instance/helpers/client_json.hpp"

#include <string_view>

namespace olvex::instance::helpers {
namespace {

using instance::ModLoaderType;

// The parts are views into the library's name and must not outlive it; loader_of_library therefore
// copies the version into a string.
struct Coordinate {
  std::string_view group;
  std::string_view artifact;
  std::string_view version;
};

// group:artifact:version exactly; a classifier (a fourth part) or a missing part is no match.
std::optional<Coordinate> three_part_coordinate(std::string_view name) {
  const auto first = name.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = name.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (name.find(':', second + 1) != std::string_view::npos) return std::nullopt;
  // "net.fabricmc:fabric-loader:0.15.0" has colons at 12 and 26, so the artifact is the 13
  // characters from 13 and the version starts at 27. Empty parts are not refused here.
  return Coordinate{name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1)};
}

struct LibraryLoader {
  ModLoaderType type;
  std::optional<std::string> version;
};

std::optional<LibraryLoader> loader_of_library(const Coordinate& c, const version::McClientInfo& info) {
  if (c.group == "org.quiltmc" && c.artifact == "quilt-loader") return LibraryLoader{ModLoaderType::Quilt, std::string(c.version)};
  if (c.group == "com.mumfrey" && c.artifact == "liteloader") {
    return LibraryLoader{ModLoaderType::LiteLoader, std::string(c.version)};
  }
  if (c.group == "net.fabricmc" && c.artifact == "fabric-loader") {
    return LibraryLoader{ModLoaderType::Fabric, std::string(c.version)};
  }
  // The coordinate's version belongs to the loader library, not to NeoForge, so it is ignored and
  // the game arguments are asked. Without the flag there, the type is still NeoForge but the
  // version is none.
  if ((c.group == "net.neoforged" && c.artifact == "fancymodloader") || c.group == "net.neoforged.fancymodloader") {
    return LibraryLoader{ModLoaderType::NeoForge, neoforge_version_from_arguments(info)};
  }
  if (c.group == "net.minecraftforge" && (c.artifact == "fmlloader" || c.artifact == "forge")) {
    // "1.20.1-47.2.0": the game version comes first.
    const auto dash = c.version.find('-');
    // Cuts at the first dash only: "1.20.1-47.2.0" gives "47.2.0", and "1.7.10-10.13.4-1.7.10"
    // gives "10.13.4-1.7.10". Without a dash the whole version is kept.
    return LibraryLoader{ModLoaderType::Forge,
                         std::string(dash == std::string_view::npos ? c.version : c.version.substr(dash + 1))};
  }
  return std::nullopt;
}

}  // namespace

ClientProfileSummary component_patch_summary(const std::vector<version::McClientInfo>& patches) {
  ClientProfileSummary summary;
  for (const version::McClientInfo& patch : patches) {
    // A "game" patch without a version is passed over, leaving the field open for a later one.
    if (!summary.game_version && patch.id == "game" && patch.version) summary.game_version = patch.version;
    // Type and version come from the same patch. If the first loader patch has no version, the
    // version stays none and a later loader patch does not fill it.
    if (summary.loader_type == ModLoaderType::Unknown) {
      if (auto type = instance::mod_loader_type_from_str(patch.id); type && *type != ModLoaderType::Unknown) {
        summary.loader_type = *type;
        summary.loader_version = patch.version;
      }
    }
    // A patch without a version gives an empty string, not none, so the presence of OptiFine stays
    // visible.
    if (patch.id == "optifine") summary.optifine_version = patch.version.value_or(std::string());
  }
  return summary;
}

ClientProfileSummary library_summary(const version::McClientInfo& info) {
  ClientProfileSummary summary;
  summary.game_version = info.client_version;
  for (const version::LibrariesValue& library : info.libraries) {
    auto coordinate = three_part_coordinate(library.name);
    if (!coordinate) continue;
    if (auto loader = loader_of_library(*coordinate, info)) {
      summary.loader_type = loader->type;
      summary.loader_version = std::move(loader->version);
      // The first known loader wins, so the order of the libraries decides when a profile lists
      // two.
      break;
    }
  }
  return summary;
}

ClientProfileSummary summarize_client_profile(const version::McClientInfo& info) {
  // Patches that name no loader still win: the result is then Unknown, and the libraries are not
  // consulted.
  if (!info.patches.empty()) return component_patch_summary(info.patches);
  return library_summary(info);
}

std::optional<std::string> neoforge_version_from_arguments(const version::McClientInfo& info) {
  if (!info.arguments) return std::nullopt;
  const auto& game = info.arguments->game;
  std::optional<std::string> found;
  // Writing i + 1 < size keeps game[i + 1] in range and avoids the wrap of size() - 1 on an empty
  // list.
  for (std::size_t i = 0; i + 1 < game.size(); ++i) {
    if (game[i].value.empty()) continue;
    const std::string& flag = game[i].value.front();
    if (flag != "--fml.neoForgeVersion" && flag != "--fml.forgeVersion") continue;
    // No break here, so a later pair overwrites an earlier one; a flag followed by an entry
    // without values leaves the earlier find in place.
    if (!game[i + 1].value.empty()) found = game[i + 1].value.front();
  }
  return found;
}

}  // namespace olvex::instance::helpers
