#include "instance/helpers/loader/forge_installer.hpp"

#include <array>
#include <optional>

#include "instance/helpers/loader/forge_download.hpp"
#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/installer_jar.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "instance/models/instance_error.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using tasks::net::DownloadParam;
using tasks::net::ResourceType;
using version::LibrariesValue;
using version::McClientInfo;

constexpr std::array kForgeLibraryKinds{ResourceType::ForgeFilesMaven, ResourceType::ForgeMaven,
                                        ResourceType::Libraries};

utils::OlvexError code(InstanceError error) { return utils::OlvexError(error); }

// The artifact URL of a library that is downloaded, or none for one the processors make.
const version::DownloadsArtifact* downloaded_artifact(const LibrariesValue& library) {
  if (!library.downloads || !library.downloads->artifact) return nullptr;
  if (library.downloads->artifact->url.empty()) return nullptr;
  return &*library.downloads->artifact;
}

utils::Result<void, utils::OlvexError> queue_library(const LibrariesValue& library, const fs::path& libraries,
                                                     const tasks::net::SourcePriority& sources,
                                                     std::vector<DownloadParam>& downloads) {
  const version::DownloadsArtifact* artifact = downloaded_artifact(library);
  if (artifact == nullptr) return utils::ok;
  auto url = utils::url::Url::parse(artifact->url);
  if (!url) return utils::fail(utils::OlvexError(url.error()));
  OLVEX_TRY(fs::path dest, library_file(libraries, library.name));
  std::optional<std::string> sha1;
  if (!artifact->sha1.empty()) sha1 = artifact->sha1;
  auto download = download_from_sources(*url, kForgeLibraryKinds, sources, std::move(dest), std::move(sha1));
  if (!download) return utils::fail(utils::OlvexError(std::move(download).error()));
  downloads.push_back(std::move(download).value());
  return utils::ok;
}

// The arguments of the version JSON with the jar's appended (or the jar's minecraftArguments
// for a version JSON of the older form).
utils::Result<void, utils::OlvexError> merge_arguments(McClientInfo& client, const McClientInfo& forge) {
  if (!client.arguments) {
    client.minecraft_arguments = forge.minecraft_arguments;
    return utils::ok;
  }
  if (!forge.arguments) return utils::fail(code(InstanceError::ModLoaderVersionParseError));
  version::LaunchArgumentTemplate merged = *clone_argument_template(client.arguments);
  merged.game.insert(merged.game.end(), forge.arguments->game.begin(), forge.arguments->game.end());
  merged.jvm.insert(merged.jvm.end(), forge.arguments->jvm.begin(), forge.arguments->jvm.end());
  client.arguments = std::move(merged);
  client.minecraft_arguments.reset();
  return utils::ok;
}

McClientInfo forge_patch(const McClientInfo& forge, const McClientInfo& client) {
  McClientInfo patch;
  patch.id = std::string(kForgePatchId);
  patch.priority = kLoaderPatchPriority;
  patch.version = forge.id;
  patch.inherits_from = forge.inherits_from;
  patch.arguments = client.arguments;
  patch.minecraft_arguments = client.minecraft_arguments;
  patch.main_class = forge.main_class;
  return patch;
}

utils::Result<std::vector<DownloadParam>, utils::OlvexError> install_step(const InstallerContext& context,
                                                                          const tasks::net::SourcePriority& sources,
                                                                          const Instance& instance,
                                                                          McClientInfo& client,
                                                                          const fs::path& installer,
                                                                          const fs::path& binpatch) {
  utils::FileOps& ops = *context.ops;
  OLVEX_TRY(const InstallerJar jar,
            open_and_unpack(installer, context.libraries, binpatch, InstallerJar::DirectoryEntries::Skip, ops));
  auto profile_bytes = jar.read_entry("install_profile.json");
  if (!profile_bytes) return utils::fail(drop_damaged_jar(profile_bytes.error(), installer, ops));
  auto version_bytes = jar.read_entry("version.json");
  if (!version_bytes) return utils::fail(drop_damaged_jar(version_bytes.error(), installer, ops));
  const std::string profile_text = profile_bytes->value_or("");
  const std::string version_text = version_bytes->value_or("");
  if (profile_text.empty()) return utils::fail(code(InstanceError::InstallProfileParseError));

  std::vector<DownloadParam> downloads;
  if (version_text.empty()) {
    auto legacy = version::legacy_install_profile_from_slice(profile_text);
    if (!legacy) return utils::fail(code(InstanceError::InstallProfileParseError));
    OLVEX_CHECK(apply_legacy_install_profile(std::move(legacy).value(), jar, client, instance.mod_loader,
                                             context.libraries, sources, downloads, ops, *context.table));
    return downloads;
  }

  auto profile = version::install_profile_from_slice(profile_text);
  if (!profile) return utils::fail(code(InstanceError::InstallProfileParseError));
  const ProfilePaths paths{context.libraries, context.root, installer, binpatch};
  OLVEX_TRY(auto mappings, resolve_install_profile(*profile, instance, paths, client, ops));
  if (mappings) {
    DownloadParam param;
    param.src = std::move(mappings->url);
    param.dest = std::move(mappings->dest);
    param.sha1 = std::move(mappings->sha1);
    downloads.push_back(std::move(param));
  }

  auto forge = version::read_client_info(version_text);
  if (!forge) return utils::fail(utils::OlvexError(forge.error()));
  client.main_class = forge->main_class;
  for (const LibrariesValue& library : forge->libraries) {
    add_library_entry(client.libraries, library.name, &library);
    OLVEX_CHECK(queue_library(library, context.libraries, sources, downloads));
  }
  OLVEX_CHECK(merge_arguments(client, *forge));
  client.patches.push_back(forge_patch(*forge, client));
  // The processors need these; the game does not, so they stay out of the version JSON.
  for (const LibrariesValue& library : profile->libraries) {
    OLVEX_CHECK(queue_library(library, context.libraries, sources, downloads));
  }
  return downloads;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> forge_installer(InstallerContext context,
                                                                                tasks::net::SourcePriority sources,
                                                                                Instance instance,
                                                                                McClientInfo client) {
  const std::string& loader_version = instance.mod_loader.version;
  JarInstallSteps steps{kForgePatchId, forge_installer_coordinate(loader_version),
                        "net.minecraftforge:forge:" + loader_version + ":clientdata@lzma", kForgeLibrariesGroup,
                        {}, {}};
  steps.fetch = [&](std::vector<DownloadParam>& fetch) {
    return add_forge_installer_download(context.executor, context.libraries, sources, instance.version,
                                        instance.mod_loader, fetch, *context.table);
  };
  steps.install = [&](McClientInfo& merged, const fs::path& installer, const fs::path& binpatch) {
    return install_step(context, sources, instance, merged, installer, binpatch);
  };
  co_return co_await run_jar_install_steps(context, instance, std::move(client), std::move(steps));
}

}  // namespace olvex::instance::helpers::loader
