#include "instance/helpers/loader/neoforge_installer.hpp"

#include <array>
#include <optional>

#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/installer_jar.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "instance/helpers/loader/neoforge_names.hpp"
#include "instance/models/instance_error.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using tasks::net::DownloadParam;
using tasks::net::DownloadRetryPolicy;
using tasks::net::ResourceType;
using version::LibrariesValue;
using version::McClientInfo;

constexpr std::array kLibraryKinds{ResourceType::Libraries, ResourceType::VersionManifestV1};
constexpr std::array kMappingsKinds{ResourceType::Libraries};
constexpr std::uint64_t kAttempts = 10;

DownloadParam candidates_download(tasks::net::SplitCandidates candidates, fs::path dest,
                                  std::optional<std::string> sha1) {
  DownloadParam param;
  param.src = std::move(candidates.primary);
  param.dest = std::move(dest);
  param.sha1 = std::move(sha1);
  param.transfer_options.fallback_sources = std::move(candidates.fallbacks);
  param.transfer_options.retry_policy = DownloadRetryPolicy::resumable(kAttempts);
  return param;
}

utils::Result<void, utils::OlvexError> queue_library(const LibrariesValue& library, const InstallerContext& context,
                                                     const tasks::net::SourcePriority& sources,
                                                     std::vector<DownloadParam>& downloads) {
  if (!library.downloads || !library.downloads->artifact || library.downloads->artifact->url.empty()) {
    return utils::ok;
  }
  const version::DownloadsArtifact& artifact = *library.downloads->artifact;
  auto url = utils::url::Url::parse(artifact.url);
  if (!url) return utils::fail(utils::OlvexError(url.error()));
  OLVEX_TRY(fs::path dest, library_file(context.libraries, library.name));
  auto candidates = neoforge_url_candidates(*url, kLibraryKinds, sources, *context.table);
  if (!candidates) return utils::fail(utils::OlvexError(std::move(candidates).error()));
  std::optional<std::string> sha1;
  if (!artifact.sha1.empty()) sha1 = artifact.sha1;
  downloads.push_back(candidates_download(std::move(candidates).value(), std::move(dest), std::move(sha1)));
  return utils::ok;
}

// An entry both steps need: a missing one fails with the archive's words.
utils::Result<std::string, utils::OlvexError> required_entry(const InstallerJar& jar, std::string_view name,
                                                             utils::FileOps& ops) {
  auto bytes = jar.read_entry(name);
  if (!bytes) return utils::fail(drop_damaged_jar(bytes.error(), jar.path(), ops));
  if (!*bytes) return utils::fail(utils::OlvexError(std::string("specified file not found in archive")));
  return std::move(**bytes);
}

utils::Result<std::vector<DownloadParam>, utils::OlvexError> install_step(const InstallerContext& context,
                                                                          const tasks::net::SourcePriority& sources,
                                                                          const Instance& instance,
                                                                          McClientInfo& client,
                                                                          const fs::path& installer,
                                                                          const fs::path& binpatch) {
  utils::FileOps& ops = *context.ops;
  OLVEX_TRY(const InstallerJar jar,
            open_and_unpack(installer, context.libraries, binpatch, InstallerJar::DirectoryEntries::Create, ops));
  OLVEX_TRY(const std::string profile_text, required_entry(jar, "install_profile.json", ops));
  OLVEX_TRY(const std::string version_text, required_entry(jar, "version.json", ops));
  auto profile = version::install_profile_from_slice(profile_text);
  if (!profile) return utils::fail(utils::OlvexError(profile.error()));

  std::vector<DownloadParam> downloads;
  const ProfilePaths paths{context.libraries, context.root, installer, binpatch};
  OLVEX_TRY(auto mappings, resolve_install_profile(*profile, instance, paths, client, ops));
  if (mappings) {
    auto candidates = neoforge_url_candidates(mappings->url, kMappingsKinds, sources, *context.table);
    if (!candidates) return utils::fail(utils::OlvexError(std::move(candidates).error()));
    downloads.push_back(candidates_download(std::move(candidates).value(), std::move(mappings->dest),
                                            std::move(mappings->sha1)));
  }

  auto neoforge = version::read_client_info(version_text);
  if (!neoforge) return utils::fail(utils::OlvexError(neoforge.error()));
  client.main_class = neoforge->main_class;
  for (const LibrariesValue& library : neoforge->libraries) {
    add_library_entry(client.libraries, library.name, &library);
    OLVEX_CHECK(queue_library(library, context, sources, downloads));
  }
  if (!neoforge->arguments) return utils::fail(utils::OlvexError(InstanceError::ModLoaderVersionParseError));
  if (!client.arguments) return utils::fail(utils::OlvexError(InstanceError::ClientJsonParseError));
  version::LaunchArgumentTemplate merged = *clone_argument_template(client.arguments);
  const version::LaunchArgumentTemplate added = *clone_argument_template(neoforge->arguments);
  merged.game.insert(merged.game.end(), added.game.begin(), added.game.end());
  merged.jvm.insert(merged.jvm.end(), added.jvm.begin(), added.jvm.end());
  client.arguments = merged;

  McClientInfo patch;
  patch.id = std::string(kNeoForgePatchId);
  patch.version = neoforge->id;
  patch.priority = kLoaderPatchPriority;
  patch.inherits_from = neoforge->inherits_from;
  patch.main_class = neoforge->main_class;
  patch.arguments = std::move(merged);
  client.patches.push_back(std::move(patch));

  for (const LibrariesValue& library : profile->libraries) {
    OLVEX_CHECK(queue_library(library, context, sources, downloads));
  }
  return downloads;
}

}  // namespace

utils::Result<void, utils::OlvexError> queue_neoforge_installer_download(const fs::path& libraries,
                                                                         const tasks::net::SourcePriority& sources,
                                                                         std::string_view loader_version,
                                                                         std::vector<DownloadParam>& downloads,
                                                                         const utils::addresses::Endpoints& table) {
  OLVEX_TRY(fs::path dest, library_file(libraries, neoforge_installer_coordinate(loader_version)));
  auto urls = neoforge_installer_urls(sources, loader_version, table);
  if (!urls) return utils::fail(utils::OlvexError(std::move(urls).error()));
  downloads.push_back(candidates_download(std::move(urls).value(), std::move(dest), std::nullopt));
  return utils::ok;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> neoforge_installer(InstallerContext context,
                                                                                   tasks::net::SourcePriority sources,
                                                                                   Instance instance,
                                                                                   McClientInfo client) {
  const std::string& loader_version = instance.mod_loader.version;
  JarInstallSteps steps{kNeoForgePatchId, neoforge_installer_coordinate(loader_version),
                        neoforge_clientdata_coordinate(loader_version), kNeoForgeLibrariesGroup, {}, {}};
  steps.fetch = [&](std::vector<DownloadParam>& fetch) -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
    co_return queue_neoforge_installer_download(context.libraries, sources, loader_version, fetch, *context.table);
  };
  steps.install = [&](McClientInfo& merged, const fs::path& installer, const fs::path& binpatch) {
    return install_step(context, sources, instance, merged, installer, binpatch);
  };
  co_return co_await run_jar_install_steps(context, instance, std::move(client), std::move(steps));
}

}  // namespace olvex::instance::helpers::loader
