// The "create_instance" command, apart from the creation itself: decoding its ten arguments is
// a large instantiation of its own.
#include <optional>
#include <string>
#include <utility>

#include "instance/commands/instance_creation.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launcher_config {
OLVEX_COMMAND_ARG_TYPE(GameDirectory, "GameDirectory")
}
namespace olvex::instance::version {
OLVEX_COMMAND_ARG_TYPE(GameClientResourceInfo, "GameClientResourceInfo")
}
namespace olvex::instance::helpers::loader {
OLVEX_COMMAND_ARG_TYPE(ModLoaderResourceInfo, "ModLoaderResourceInfo")
OLVEX_COMMAND_ARG_TYPE(OptiFineResourceInfo, "OptiFineResourceInfo")
}  // namespace olvex::instance::helpers::loader
namespace olvex::instance {
OLVEX_COMMAND_ARG_TYPE(ModpackOriginInput, "ModpackOriginInput")
}

namespace olvex::instance::commands {

namespace {

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> create_command(
    shell::CommandContext& ctx, launcher_config::GameDirectory directory, std::string name, std::string description,
    std::string icon_src, version::GameClientResourceInfo game, helpers::loader::ModLoaderResourceInfo mod_loader,
    std::optional<helpers::loader::OptiFineResourceInfo> optifine, std::optional<bool> install_fabric_api,
    std::optional<std::string> modpack_version, std::optional<ModpackOriginInput> origin) {
  CreateInstanceArgs args{std::move(directory), std::move(name),      std::move(description),
                          std::move(icon_src),  std::move(game),      std::move(mod_loader),
                          std::move(optifine),  install_fabric_api,   std::move(modpack_version),
                          std::move(origin)};
  co_return co_await create_instance(ctx.app, std::move(args));
}

}  // namespace

void register_instance_creation_commands(shell::CommandRegistry& commands) {
  commands.add("create_instance", &create_command);
}

}  // namespace olvex::instance::commands
