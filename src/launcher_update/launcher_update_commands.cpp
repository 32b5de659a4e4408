#include "launcher_update/launcher_update_commands.hpp"

#include <string>
#include <utility>

#include "launcher_update/update_check.hpp"
#include "launcher_update/update_download.hpp"
#include "launcher_update/update_install.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launcher_update {

OLVEX_COMMAND_ARG_TYPE(VersionMetaInfo, "VersionMetaInfo")

namespace {

boost::asio::awaitable<utils::Result<VersionMetaInfo, utils::OlvexError>> check_command(shell::CommandContext& ctx) {
  co_return co_await check_launcher_update(ctx.app);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_command(shell::CommandContext& ctx,
                                                                                VersionMetaInfo version) {
  co_return co_await download_launcher_update(ctx.app, std::move(version));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_command(shell::CommandContext& ctx,
                                                                               std::string downloaded_filename,
                                                                               bool restart) {
  co_return co_await install_launcher_update(ctx.app, std::move(downloaded_filename), restart);
}

}  // namespace

void register_launcher_update_commands(shell::CommandRegistry& commands) {
  commands.add("check_launcher_update", &check_command);
  commands.add("download_launcher_update", &download_command);
  commands.add("install_launcher_update", &install_command);
}

}  // namespace olvex::launcher_update
