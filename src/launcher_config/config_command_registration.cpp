/*
 * Connects four configuration commands to their bodies in config_commands.hpp. Handlers name the
 * managed state they need as parameters, the record or its site, and pass its contents on.
 * Retrieve, update and restore run their body directly, while reveal goes through a coroutine on
 * the blocking pool.
 */
#include "launcher_config/config_command_registration.hpp"

#include "launcher_config/config_commands.hpp"
#include "launcher_config/setup.hpp"
#include "platform/opener.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launcher_config {

namespace {

using Config = shell::State<ManagedLauncherConfig>;
using Site = shell::State<LauncherConfigSite>;

// The path is taken by value because the coroutine can outlive the handler that started it. It
// then moves into the job, which also makes its own Opener, so the two threads share neither.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> reveal_on_blocking_pool(std::filesystem::path config_path) {
  auto reveal = [config_path = std::move(config_path)] {
    platform::Opener opener;
    return reveal_launcher_config(config_path, opener);
  };
  co_return co_await runtime::run_blocking(std::move(reveal));
}

}  // namespace

void register_launcher_config_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_launcher_config", [](Config config) { return retrieve_launcher_config(*config); });

  commands.add("update_launcher_config",
               [](shell::CommandContext& ctx, Config config, Site site, std::string key_path, std::string value) {
                 // A local sink is enough, as the event is sent before update_launcher_config
                 // returns.
                 AppEventSink events(ctx.app);
                 return update_launcher_config(*config, events, site->config_path, key_path, value);
               });

  commands.add("restore_launcher_config", [](Config config, Site site) {
    return restore_launcher_config(*config, site->normalise, site->config_path);
  });

  // Asking the file manager may take up to a second: on the blocking pool.
  commands.add("reveal_launcher_config", [](Site site) { return reveal_on_blocking_pool(site->config_path); });
}

}  // namespace olvex::launcher_config
