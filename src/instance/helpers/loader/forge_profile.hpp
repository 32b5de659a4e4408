#pragma once
// The install profile of a Forge or NeoForge installer, resolved for the client: every
// placeholder of the processors filled in, Maven coordinates turned into absolute paths under
// the libraries folder, the processor that would fetch Mojang's mappings turned into an
// ordinary download, the server-only processors dropped, and the result written as
// "install_profile.json" into the instance's version folder, where the post-download install
// finds the processors to run. Also the small steps both installers share around it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "instance/version/install_profile.hpp"
#include "tasks/task_records.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::helpers::loader {

// The file name of the resolved profile in the version folder.
inline constexpr std::string_view kResolvedProfileName = "install_profile.json";

// The library path of a coordinate under the libraries folder; INVALID_SOURCE_PATH for a
// coordinate that is no Maven name or whose parts are no safe path components.
utils::Result<std::filesystem::path, utils::OlvexError> library_file(const std::filesystem::path& libraries,
                                                                     std::string_view coordinate);

// `path` itself when it lies below `libraries` (lexically and through the links on disk), or
// a relative path joined under it; INVALID_SOURCE_PATH otherwise.
utils::Result<std::filesystem::path, utils::OlvexError> contained_in_libraries(const std::filesystem::path& libraries,
                                                                               std::string_view path);

// Placeholder text ("{SIDE}") to value, in insertion order.
using PlaceholderMap = std::vector<std::pair<std::string, std::string>>;

const std::string* find_mojmaps_variable(const PlaceholderMap& map);
const version::DownloadsValue* find_client_mappings_download(const version::DownloadsMap& downloads);

// Keeps the processors that name "client" among their sides, and those without sides whose
// arguments are not empty; their order stays.
void retain_client_processors(std::vector<version::ProcessorsValue>& processors);

// Drops every download whose destination an earlier one already has; uploads always stay.
void dedupe_downloads_by_destination(std::vector<tasks::PTaskParam>& downloads);

// The version JSON text the installers store.
std::string client_info_to_pretty_json(const version::McClientInfo& info);
std::optional<version::LaunchArgumentTemplate> clone_argument_template(
    const std::optional<version::LaunchArgumentTemplate>& arguments);

struct ProfilePaths {
  std::filesystem::path libraries;
  std::filesystem::path root;
  std::filesystem::path installer;
  std::filesystem::path binpatch;
};

// The download that takes the place of the mappings processor; the installer gives it its
// sources and retry policy.
struct MappingsDownload {
  utils::url::Url url;
  std::filesystem::path dest;
  std::string sha1;
};

// The built-in entries, then one per data entry not named like a built-in.
utils::Result<PlaceholderMap, utils::OlvexError> build_placeholder_map(const version::InstallProfile& profile,
                                                                       const Instance& instance,
                                                                       const ProfilePaths& paths);

// Resolves the profile's processors in place and writes the resolved profile. Fails with
// INVALID_SOURCE_PATH for a coordinate that is no library path (in any processor, whichever
// side it runs on, and in any bracketed data value) or a mappings destination outside the
// libraries folder, with the URL parser's text for a mappings URL that does not parse, and
// with the file's text when the write fails; nothing is written then.
utils::Result<std::optional<MappingsDownload>, utils::OlvexError> resolve_install_profile(
    version::InstallProfile& profile, const Instance& instance, const ProfilePaths& paths,
    const version::McClientInfo& client, utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::loader
