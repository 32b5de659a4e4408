/*
 * Connects the two command names with coroutines that unwrap the shared configuration and HTTP
 * client and pass them, with the caller's arguments, to the list functions. Results and errors go
 * back unchanged, so the choice of source and the error codes are decided in those functions.
 */
#include "resource/helpers/loader_meta/loader_meta_commands.hpp"

#include "resource/helpers/loader_meta/optifine_list.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "shell/command_registry.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace {

using Config = shell::State<launcher_config::ManagedLauncherConfig>;
using Client = shell::State<tasks::net::HttpClient>;

}  // namespace

}  // namespace olvex::resource::helpers::loader_meta

namespace olvex::instance {
OLVEX_COMMAND_ARG_TYPE(ModLoaderType, "ModLoaderType")
}

namespace olvex::resource::helpers::loader_meta {

namespace {

// *config goes on as a reference to the managed configuration, so the handler's State parameter
// has to stay in this frame until the awaited list is finished.
boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> fetch_mod_loader_version_list(
    std::string game_version, instance::ModLoaderType mod_loader_type, Config config, Client client) {
  co_return co_await loader_version_list_body(*config, *client, std::move(game_version), mod_loader_type);
}

boost::asio::awaitable<utils::Result<std::vector<OptiFineResourceInfo>, utils::OlvexError>>
fetch_optifine_version_list(std::string game_version, Config config, Client client) {
  co_return co_await list_optifine_versions(*config, *client, std::move(game_version));
}

}  // namespace

void register_loader_meta_commands(shell::CommandRegistry& commands) {
  commands.add("fetch_mod_loader_version_list", &fetch_mod_loader_version_list);
  commands.add("fetch_optifine_version_list", &fetch_optifine_version_list);
}

}  // namespace olvex::resource::helpers::loader_meta
