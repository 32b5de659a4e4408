#pragma once
// The version file of a component instance, folded from its ordered component patches: game
// version, asset index, main class, game and JVM arguments (tweakers and quick play included),
// the component launch profile, the instance configuration's own JVM arguments; then every
// library entry resolved, the client jar set, ForgeWrapper's properties added, and the two side
// files written into the version folder (components file first, then the snapshot).
//
// JVM options that make the JVM run a command ("-XX:OnError=", "-XX:OnOutOfMemoryError=") are
// dropped wherever a pack gives them, with a log line: an imported pack must not be able to
// run programs through the game's own options.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "instance/helpers/multimc/component_libraries.hpp"
#include "instance/helpers/multimc/component_patch.hpp"
#include "instance/helpers/multimc/instance_cfg.hpp"
#include "instance/version/client_info.hpp"
#include "utils/file_ops.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::multimc {

struct ResolvedComponents {
  version::McClientInfo profile;
  std::vector<Patch> patches;
  json::Value mmc_pack;
  InstanceCfg instance_cfg;
  // The raw documents of the patches the pack carried, by uid.
  std::map<std::string, json::Value> local_patches;
};

// Whether a JVM option would have the JVM run a command.
bool is_command_running_jvm_option(std::string_view option);

// A new record from `patches` and `instance_cfg`; the platform text comes from the profile.
utils::Result<version::McClientInfo, std::string> multimc_profile_from_components(
    const ResolvedComponents& components, const platform::PlatformProfile& platform);

// Appends ForgeWrapper's three JVM properties when ForgeWrapper is among the libraries.
utils::Result<void, std::string> forgewrapper_installer_args(version::McClientInfo& profile);

// Completes `components.profile` (whose id the caller has set) and writes the side files.
utils::Result<void, std::string> build_multimc_launch_profile(ResolvedComponents& components, const PackFileSource& pack,
                                                              const std::filesystem::path& libraries_dir,
                                                              const std::filesystem::path& version_dir,
                                                              const LibraryTarget& target,
                                                              utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::multimc
