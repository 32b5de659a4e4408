#include "lib/settings/settings_commands.hpp"

#include <string>
#include <utility>

#include "launcher_config/managed_config.hpp"
#include "lib/settings/config_sharing.hpp"
#include "lib/settings/download_cache.hpp"
#include "lib/settings/game_directory_check.hpp"
#include "shell/app_context.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"

namespace olvex::lib::settings {

namespace {

using Config = shell::State<launcher_config::ManagedLauncherConfig>;
using Client = shell::State<tasks::net::HttpClient>;

std::string application_version(const shell::AppHandle& app) { return app.context().package.version.to_string(); }

}  // namespace

void register_settings_commands(shell::CommandRegistry& commands) {
  commands.add("export_launcher_config",
               [](shell::CommandContext& ctx, Config config,
                  Client client) -> boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> {
                 const tasks::net::HttpClient shared = *client;
                 co_return co_await export_launcher_config(shared, *config, application_version(ctx.app));
               });

  commands.add("import_launcher_config",
               [](shell::CommandContext& ctx, Config config, Client client, std::string code)
                   -> boost::asio::awaitable<utils::Result<launcher_config::LauncherConfig, utils::OlvexError>> {
                 const tasks::net::HttpClient shared = *client;
                 const shell::AppHandle app = ctx.app;
                 co_return co_await import_launcher_config(shared, *config, launcher_config::get_launcher_config_path(app),
                                                           application_version(app), std::move(code));
               });

  commands.add("clear_download_cache",
               [](shell::CommandContext& ctx) -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
                 const shell::AppHandle app = ctx.app;
                 co_return co_await clear_download_cache(app);
               });

  commands.add("check_game_directory",
               [](shell::CommandContext& ctx,
                  std::string dir) -> boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> {
                 const shell::AppHandle app = ctx.app;
                 co_return co_await check_game_directory(app, std::move(dir));
               });
}

}  // namespace olvex::lib::settings
