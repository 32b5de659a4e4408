#pragma once
// What the loader code needs of subsystems above it, as managed-state slots that the set-up
// fills: the Java runtime that runs loader processors and the OptiFine patcher (game launch),
// and the Modrinth version list through which the Fabric installer finds the Fabric API mod
// (resource platforms). A slot that is not registered is a service that is not there: no Java
// (the install fails with "NO_SUITABLE_JAVA"), no Fabric API download.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

// The Java executable for the instance (its effective game settings) and the major its version
// JSON asks for (0 when none); fails with the selection's code ("NO_SUITABLE_JAVA", ...).
struct LoaderJavaChoice {
  std::function<boost::asio::awaitable<utils::Result<std::filesystem::path, utils::OlvexError>>(
      shell::AppHandle app, Instance instance, std::int32_t major)>
      choose;
};

// One file of a resource version on a platform.
struct ProjectVersionFile {
  std::string release_type;  // "release", "beta", "alpha"
  std::string file_date;     // publication date-time, comparable as text
  std::string download_url;
  std::string sha1;
  std::string file_name;
};

// The files of a project's versions for one game version (`name`).
struct ProjectVersionPack {
  std::string name;
  std::vector<ProjectVersionFile> items;
};

// The versions of a Modrinth project for a loader ("Fabric") and game versions, grouped by game
// version, the highest first.
struct ModrinthVersionLookup {
  std::function<boost::asio::awaitable<utils::Result<std::vector<ProjectVersionPack>, utils::OlvexError>>(
      shell::AppHandle app, std::string project_id, std::string mod_loader, std::vector<std::string> game_versions)>
      project_versions;
};

}  // namespace olvex::instance::helpers::loader
