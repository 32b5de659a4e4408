#include "launcher_config/config_command_registration.hpp"

#include "launcher_config/config_commands.hpp"
#include "launcher_config/setup.hpp"
#include "platform/opener.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launcher_config {

namespace {

using Config = shell::State<ManagedLauncherConfig>;
using Site = shell::State<LauncherConfigSite>;

}  // namespace

void register_launcher_config_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_launcher_config", [](Config config) { return retrieve_launcher_config(*config); });

  commands.add("update_launcher_config",
               [](shell::CommandContext& ctx, Config config, Site site, std::string key_path, std::string value) {
                 AppEventSink events(ctx.app);
                 return update_launcher_config(*config, events, site->config_path, key_path, value);
               });

  commands.add("restore_launcher_config", [](Config config, Site site) {
    return restore_launcher_config(*config, site->normalise, site->config_path);
  });

  commands.add("reveal_launcher_config", [](Site site) {
    platform::Opener opener;
    return reveal_launcher_config(site->config_path, opener);
  });
}

}  // namespace olvex::launcher_config
