/*
 * Works out where an installer jar is fetched from and applies a legacy install profile to the
 * version record. Both entry points append to the caller's download list and leave the transfers
 * to the caller; the mirror lookup only learns a URL, and the universal jar is copied out of an
 * installer already at hand. Remote URLs and local paths are derived separately, the local ones by
 * library_file from a Maven coordinate.
 */
#include "instance/helpers/loader/forge_download.hpp"

#include <array>
#include <chrono>

#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/library_names.hpp"
#include "instance/version/safe_names.hpp"
#include "tasks/net/client.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using tasks::net::DownloadParam;
using tasks::net::ResourceType;
using tasks::net::SourceType;

// The kinds under which a legacy library may be found on either source.
constexpr std::array kLegacyLibraryKinds{ResourceType::ForgeFilesMaven, ResourceType::ForgeMaven,
                                         ResourceType::Libraries};
// The mirror's redirect chain is short; more is a loop or an attack.
constexpr int kMirrorRedirects = 5;
// Used for connecting and for reading, in the mirror lookup only.
constexpr std::chrono::seconds kMirrorTimeout{30};

// Leaves the checksum and the fallback sources unset; the legacy profile adds its fallbacks
// afterwards.
DownloadParam plain_download(utils::url::Url src, fs::path dest) {
  DownloadParam param;
  param.src = std::move(src);
  param.dest = std::move(dest);
  return param;
}

}  // namespace

// Holds the loader version alone: "47.2.0" gives "net.minecraftforge:forge:47.2.0-installer",
// whatever the game version.
std::string forge_installer_coordinate(std::string_view loader_version) {
  return "net.minecraftforge:forge:" + std::string(loader_version) + "-installer";
}

std::string forge_maven_version(std::string_view game_version, const ModLoader& loader) {
  std::string joined;
  for (const std::string_view part :
       {game_version, std::string_view(loader.version), std::string_view(loader.branch.value_or(""))}) {
    if (part.empty()) continue;
    // The dash goes in front of each kept part but the first: "1.20.1" and "47.2.0" without a
    // branch give "1.20.1-47.2.0".
    if (!joined.empty()) joined += '-';
    joined += part;
  }
  return joined;
}

// `downloads` and `table` are references used by a coroutine, so both must stay alive until it has
// finished; the other arguments are held by value.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_forge_installer_download(
    boost::asio::any_io_executor executor, fs::path libraries, tasks::net::SourcePriority sources,
    std::string game_version, ModLoader loader, std::vector<DownloadParam>& downloads,
    const utils::addresses::Endpoints& table) {
  // An empty source list counts as the official source.
  const SourceType source = sources.empty() ? SourceType::Official : sources.front();
  auto base = tasks::net::get_download_api(source, ResourceType::ForgeArtifacts, table);
  if (!base) co_return utils::fail(utils::OlvexError(base.error()));

  utils::url::Url installer_url;
  if (source == SourceType::Official) {
    // One encoded version serves as both folder and file name: "1.20.1-47.2.0" gives
    // "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar" under the base.
    const auto segment = utils::url::encode_path_segment(forge_maven_version(game_version, loader));
    if (!segment) co_return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
    auto joined = base->join(*segment + "/forge-" + *segment + "-installer.jar");
    if (!joined) co_return utils::fail(utils::OlvexError(joined.error()));
    installer_url = std::move(joined).value();
  } else {
    // The lookup builds its own client because its redirect limit and timeouts apply to this
    // request alone.
    tasks::net::ClientOptions options;
    options.max_redirects = kMirrorRedirects;
    options.connect_timeout = kMirrorTimeout;
    options.read_timeout = kMirrorTimeout;
    auto client = tasks::net::HttpClient::build(executor, std::move(options));
    if (!client) co_return utils::fail(utils::OlvexError(client.error()));
    // Values are form-encoded so that a "&" or "=" inside one cannot start another parameter.
    // Without a branch, the parameter is sent empty.
    const std::string query = "mcversion=" + utils::url::form_urlencode(game_version) +
                              "&version=" + utils::url::form_urlencode(loader.version) +
                              "&branch=" + utils::url::form_urlencode(loader.branch.value_or("")) +
                              "&category=installer&format=jar";
    std::string text = base->text();
    // Text added after a "#" would belong to the fragment, which is not sent to the server, so the
    // fragment is cut off first.
    if (const auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    // A base that already has a query is continued: "?a=1" becomes "?a=1&mcversion=...".
    auto request_url = utils::url::Url::parse(text + (base->query() ? "&" : "?") + query);
    if (!request_url) co_return utils::fail(utils::OlvexError(request_url.error()));
    auto response = co_await client->send(tasks::net::Request::get(std::move(request_url).value()));
    if (!response) co_return utils::fail(utils::OlvexError(response.error()));
    // Only where the redirects ended matters; the jar itself comes later as a download.
    installer_url = response->url();
    // The final URL has been taken, so the rest of the transfer is dropped with its body unread.
    response->cancel();
  }

  auto dest = library_file(libraries, forge_installer_coordinate(loader.version));
  if (!dest) co_return utils::fail(std::move(dest).error());
  downloads.push_back(plain_download(std::move(installer_url), std::move(dest).value()));
  co_return utils::ok;
}

utils::Result<void, utils::OlvexError> apply_legacy_install_profile(
    version::LegacyInstallProfile profile, const InstallerJar& jar, version::McClientInfo& client,
    const ModLoader& loader, const fs::path& libraries, const tasks::net::SourcePriority& sources,
    std::vector<DownloadParam>& downloads, utils::FileOps& ops, const utils::addresses::Endpoints& table) {
  // Both references point into `profile`, which this function holds by value, so they last until
  // it returns.
  const version::VersionInfo& info = profile.version_info;
  const version::Install& install = profile.install;
  client.main_class = info.main_class;

  // The patch keeps the profile's launch details separately, while the client record itself takes
  // over only the main class, the arguments and the libraries.
  version::McClientInfo patch;
  patch.id = std::string(kForgePatchId);
  patch.version = loader.version;
  patch.priority = kLoaderPatchPriority;
  patch.main_class = info.main_class;
  patch.minecraft_arguments = info.minecraft_arguments;
  patch.inherits_from = info.inherits_from;
  patch.assets = info.assets;
  patch.type = info.type;
  patch.time = info.time;
  patch.release_time = info.release_time;

  client.minecraft_arguments = info.minecraft_arguments;

  // An empty entry path is treated like a missing entry. The main class and the arguments of
  // `client` have already been replaced by now.
  if (!jar.has_entry(install.file_path) || install.file_path.empty()) {
    // The archive's own words for a missing entry.
    return utils::fail(utils::OlvexError(std::string("specified file not found in archive")));
  }
  // `install.path` is a library coordinate, not a file path, while `install.file_path` names the
  // entry inside the installer.
  OLVEX_TRY(const fs::path universal, library_file(libraries, install.path));
  if (auto copied = jar.copy_entry(install.file_path, universal, ops); !copied) {
    return utils::fail(std::move(copied).error().error);
  }

  const SourceType first = sources.empty() ? SourceType::Official : sources.front();
  for (const version::LegacyLibrariesValue& library : info.libraries) {
    // Only the name goes into the version JSON; the library's own URL serves just to build its
    // download.
    version::LibrariesValue entry;
    entry.name = library.name;
    client.libraries = version::merge_libraries_keep_newest(client.libraries, {entry});
    patch.libraries = version::merge_libraries_keep_newest(patch.libraries, {entry});
    // The universal jar was copied into place above, so it is listed as a library but not
    // downloaded. The match is on the exact coordinate text.
    if (library.name == install.path) continue;

    utils::url::Url base;
    // A library that names its own repository is fetched from there; the others use the first
    // source's Libraries base.
    if (library.url) {
      auto parsed = utils::url::Url::parse(*library.url);
      if (!parsed) return utils::fail(utils::OlvexError(parsed.error()));
      base = std::move(parsed).value();
    } else {
      auto libraries_base = tasks::net::get_download_api(first, ResourceType::Libraries, table);
      if (!libraries_base) return utils::fail(utils::OlvexError(libraries_base.error()));
      base = std::move(libraries_base).value();
    }
    auto relative = version::maven_relative_path(library.name);
    if (!relative) return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
    OLVEX_TRY(fs::path dest, library_file(libraries, library.name));
    auto url = base.join(*relative);
    if (!url) return utils::fail(utils::OlvexError(url.error()));
    // Gives a first URL to try and the others as fallbacks, following the source order.
    auto candidates = tasks::net::split_url_candidates(*url, kLegacyLibraryKinds, sources, table);
    if (!candidates) return utils::fail(utils::OlvexError(candidates.error()));
    DownloadParam param = plain_download(std::move(candidates->primary), std::move(dest));
    param.transfer_options.fallback_sources = std::move(candidates->fallbacks);
    downloads.push_back(std::move(param));
  }
  // Added after the loop, which is still filling the patch's libraries; an error inside the loop
  // therefore returns before `client` gets the patch.
  client.patches.push_back(std::move(patch));
  return utils::ok;
}

}  // namespace olvex::instance::helpers::loader
