#pragma once
// Turning the MultiMC components of a campus release into a launchable version of its target
// instance: every component resolved to its patch (from the pack's "patches/<uid>.json", else
// fetched from the component meta service), requirements followed, the patches ordered and
// folded into the version file, the side files written, the version file saved and every
// missing game file handed to the task system as one group "game-client?<name>@<ms>". The
// step answers once the group is scheduled.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/multimc/component_libraries.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "shell/app_handle.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}

namespace olvex::instance::helpers::multimc {

inline constexpr std::uint64_t kComponentFetchAttempts = 3;
inline constexpr std::uint64_t kLocalPatchLimit = 4ull * 1024 * 1024;

struct ComponentResolutionOptions {
  // The component meta service; a document is "<base><uid>/<version>.json".
  std::string meta_base =
      utils::addresses::endpoint_url(utils::addresses::endpoints().multimc_meta, utils::addresses::kMultiMcMetaPath);
  // None: the real sleeper (the waits between fetch attempts).
  runtime::Sleeper* sleeper = nullptr;
  // Rules and natives of library entries; none: this system's.
  std::optional<LibraryTarget> target;
};

// The library target of the running system: its profile, its kernel release as the version
// text, Mojang's library repository as the default base.
LibraryTarget current_library_target();

boost::asio::awaitable<utils::Result<void, std::string>> resolve_multimc_components(
    shell::AppHandle app, Instance instance, ModLoaderType loader_type, std::string loader_version,
    modpack_update::StoredComponentPack pack, std::filesystem::path pack_dir, ComponentResolutionOptions options = {});

}  // namespace olvex::instance::helpers::multimc
