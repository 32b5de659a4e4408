#include "account_test_fixture.hpp"

#include <gtest/gtest.h>

#include "account/account_file.hpp"
#include "account/account_info.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/token_protection.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "runtime/runtime.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"

namespace olvex::account::testing {

void manage_client_and_config(const shell::AppHandle& app, runtime::Runtime& runtime,
                              const std::filesystem::path& config_dir) {
  shell::AppHandle handle = app;
  tasks::net::ClientOptions options;
  options.routing = tasks::net::Routing{};
  handle.manage(tasks::net::HttpClient::build(runtime.executor(), std::move(options)).value());
  handle.managed().emplace<launcher_config::ManagedLauncherConfig>();
  handle.managed().emplace<launcher_config::LauncherConfigSite>(
      launcher_config::LauncherConfigSite{config_dir / "olvex.conf.json", {}});
}

void save_and_set_up_account_store(const shell::AppHandle& app, const AccountInfo& store,
                                   const std::filesystem::path& data_dir, const std::filesystem::path& config_dir) {
  ASSERT_TRUE(save_account_info(store, account_file_path(data_dir), *load_or_create_token_key(config_dir)));
  // As the set-up row does: the services of this build unless the test registered its own.
  app.managed().emplace<AccountServices>();
  ASSERT_TRUE(open_account_store(app, data_dir, config_dir, 1700000000));
}

utils::Result<json::Value, json::Value> run_registered_command(const shell::AppHandle& app,
                                                               const shell::CommandRegistry& registry,
                                                               runtime::Runtime& runtime, const std::string& name,
                                                               json::Value payload, std::vector<std::string> keys) {
  if (keys.empty()) {
    for (const auto& member : payload.as_object()) keys.push_back(member.first);
  }
  shell::Invocation invocation = shell::make_invocation(name, std::move(payload));
  const shell::CommandRegistration* entry = registry.find(name);
  EXPECT_NE(entry, nullptr) << name;
  shell::CommandContext ctx{app, name, invocation.window_label, invocation.access};
  shell::ArgumentSource source{&invocation, &keys, &ctx};
  if (entry->run_now) return entry->run_now(ctx, source);
  auto joined = runtime.spawn(entry->run_async(ctx, source)).wait();
  EXPECT_TRUE(joined);
  return std::move(joined).value();
}

}  // namespace olvex::account::testing
