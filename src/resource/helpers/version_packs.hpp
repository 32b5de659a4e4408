#pragma once
// The files of a CurseForge or Modrinth project grouped by game version, one pack per game
// version, the newest first, each file once per loader it is for; and, for a modpack that
// follows its platform, the file to update to.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/platforms/curseforge/records.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers {

using VersionPacks = std::vector<models::OtherResourceVersionPack>;

// What a follower needs to download a newer file: its SHA-1 in lower case.
struct UpdateCandidate {
  std::string file_id;
  std::string name;
  std::string download_url;
  std::string sha1;
  friend bool operator==(const UpdateCandidate&, const UpdateCandidate&) = default;
};

// CurseForge and Modrinth; any other platform "NO_DOWNLOAD_API" without a request.
boost::asio::awaitable<utils::Result<VersionPacks, utils::OlvexError>> fetch_resource_version_packs_body(
    shell::AppHandle app, models::OtherResourceSource platform, models::OtherResourceVersionPackQuery query);

// One request for the project's versions, filtered by the query's loader and game versions.
boost::asio::awaitable<utils::Result<VersionPacks, utils::OlvexError>> modrinth_project_versions(
    shell::AppHandle app, models::OtherResourceVersionPackQuery query);

// A Modrinth version list, in answer order, as packs. A version whose loaders are all unknown
// ones ("quilt") gives nothing; one without game versions goes to the pack named "".
VersionPacks modrinth_versions_to_packs(std::vector<instance::platforms::modrinth::ModrinthVersionPack> versions);

// CurseForge files, in the order collected, as packs: a file goes to the pack of every valid
// game version it lists, once per loader label it carries; a file without a valid game
// version goes to the first requested one, or nowhere when none was requested.
VersionPacks curseforge_files_to_packs(const std::vector<instance::platforms::curseforge::CurseForgeFile>& files,
                                       const std::vector<std::string>& requested_game_versions);

// Newest game version first (stable).
void sort_version_packs(VersionPacks& packs);

// The file to update to among the project's files for that game version, or none when the
// current file is the newest for the loader; "MODPACK_UPDATE_REMOTE_INVALID" when that file has
// no download address or no SHA-1.
utils::Result<std::optional<UpdateCandidate>, utils::OlvexError> update_candidate_from_packs(
    VersionPacks packs, instance::ModLoaderType loader_type, std::string_view current_file_id);

boost::asio::awaitable<utils::Result<std::optional<UpdateCandidate>, utils::OlvexError>>
fetch_resource_version_packs_for_update(shell::AppHandle app, models::OtherResourceSource platform,
                                        std::string project_id, std::string game_version,
                                        instance::ModLoaderType loader_type, std::string current_file_id);

}  // namespace olvex::resource::helpers
