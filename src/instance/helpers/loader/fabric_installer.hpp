#pragma once
// The Fabric installer: reads the Fabric metadata profile of a game version and loader version
// (from the first download source only), sets the client main class, adds the loader's
// libraries to the version JSON and to a new "fabric" patch (priority 30000), queues a download
// of every library and, when asked, the newest release or beta Fabric API file from Modrinth
// into the mods folder. Nothing is downloaded here; the caller schedules the list.
//
// What is left after a failure: nothing changed up to the profile's three required keys; the
// main class alone when the first source has no Fabric Maven base; the whole version JSON change
// and the downloads queued before a library that cannot be queued. A version JSON file the set-up
// names is never changed by a failed install.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_services.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/task_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/path_guard.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

inline constexpr std::string_view kFabricApiProject = "P7dR8mSH";

// What one run of a loader set-up works on; the caller owns the version JSON and the list.
struct LoaderSetUp {
  tasks::net::SourcePriority sources;  // most preferred first, never empty
  std::string game_version;
  ModLoader loader;
  std::filesystem::path libraries;
  std::filesystem::path mods;
  bool install_fabric_api = true;
  // When given, the install writes the version JSON there as its last step, and a failed install
  // leaves that file as it was. Fabric writes and syncs it while the libraries are placed.
  std::optional<std::filesystem::path> version_json;
};

// What the placing of one batch of libraries keeps from one library to the next: the folders
// of the libraries folder already looked at, and the repositories already parsed (a profile
// names a handful for its hundreds of libraries). Made for one pass.
using RepositoryUrls = std::vector<std::pair<std::string, utils::url::Url>>;
struct LibraryBatch {
  explicit LibraryBatch(std::filesystem::path libraries) : libraries(std::move(libraries)) {}
  utils::RootJoiner libraries;
  RepositoryUrls repositories;
};

// Appends the download of the library `name` from `repository` (a base ending in "/") to its
// path under the batch's libraries folder: the Fabric Maven's or Mojang's URL and the mirror's
// "/maven/" twin, in the source order. "INVALID_SOURCE_PATH" for a name that is no coordinate
// or no safe path; the URL parser's text for a repository or joined URL that does not parse.
utils::Result<void, utils::OlvexError> queue_library_download(std::span<const tasks::net::SourceType> sources,
                                                              std::vector<tasks::PTaskParam>& downloads,
                                                              LibraryBatch& batch, std::string_view name,
                                                              std::string_view repository);

// The newest release or beta file (by its date text) of the first pack, as a download into
// `mods` under its file name with its SHA-1; none when there is no such file or its name is not
// one plain file name. "PARSE_ERROR" for an answer without packs or a download URL that does not
// parse; the lookup's own error otherwise.
utils::Result<std::optional<tasks::PTaskParam>, utils::OlvexError> pick_fabric_api_download(
    const std::vector<ProjectVersionPack>& packs, const std::filesystem::path& mods);

boost::asio::awaitable<utils::Result<std::optional<tasks::PTaskParam>, utils::OlvexError>> find_fabric_api_download(
    const std::filesystem::path& mods, const shell::AppHandle& app, const std::string& game_version);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> fabric_installer(
    shell::AppHandle app, LoaderSetUp setup, version::McClientInfo& client, std::vector<tasks::PTaskParam>& downloads);

}  // namespace olvex::instance::helpers::loader
