#pragma once
// What an instance's version JSON says about the instance: its game version and its mod loader
// (kind and version), and the OptiFine version of an OptiFine patch. Profiles assembled from
// components (MultiMC-style patches) are read from their patches alone; every other profile
// from its "clientVersion" and its library coordinates.

#include <optional>
#include <string>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"

namespace olvex::instance::helpers {

struct ClientProfileSummary {
  std::optional<std::string> game_version;
  instance::ModLoaderType loader_type = instance::ModLoaderType::Unknown;
  std::optional<std::string> loader_version;
  std::optional<std::string> optifine_version;  // only ever from an "optifine" patch

  friend bool operator==(const ClientProfileSummary&, const ClientProfileSummary&) = default;
};

// The patches in order: the first "game" patch with a version gives the game version, the
// first patch whose id names a loader (in any letter case) the loader, the last "optifine"
// patch the OptiFine version.
ClientProfileSummary component_patch_summary(const std::vector<version::McClientInfo>& patches);

// "clientVersion" as the game version, and the first library whose three-part coordinate
// names a known loader artifact.
ClientProfileSummary library_summary(const version::McClientInfo& info);

// The patches when there are any, else the libraries.
ClientProfileSummary summarize_client_profile(const version::McClientInfo& info);

// The value after the last "--fml.neoForgeVersion" or "--fml.forgeVersion" among the game
// arguments; none without arguments or without such a pair.
std::optional<std::string> neoforge_version_from_arguments(const version::McClientInfo& info);

}  // namespace olvex::instance::helpers
