#pragma once
// The set-up that the account tests driving commands against a test shell share: the state the
// account commands expect, and a command run the way the dispatcher runs it.

#include <filesystem>
#include <string>
#include <vector>

#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}
namespace olvex::account {
struct AccountInfo;
}
namespace olvex::shell {
class AppHandle;
class CommandRegistry;
}  // namespace olvex::shell

namespace olvex::account::testing {

// Gives `app` an HTTP client on `runtime` that reaches loopback servers directly, and a default
// launcher configuration saved as "olvex.conf.json" under `config_dir`.
void manage_client_and_config(const shell::AppHandle& app, runtime::Runtime& runtime,
                              const std::filesystem::path& config_dir);

// Saves `store` as the account file under `data_dir` (tokens sealed with the key under
// `config_dir`), then sets the store up in `app` as at start-up, at a fixed time.
void save_and_set_up_account_store(const shell::AppHandle& app, const AccountInfo& store,
                                   const std::filesystem::path& data_dir, const std::filesystem::path& config_dir);

// Runs `name` from `registry` with `payload`: at once when it is an immediate command, else
// spawned on `runtime` and waited for. `keys` are the payload keys the command may read; empty
// means every key of the payload.
utils::Result<json::Value, json::Value> run_registered_command(const shell::AppHandle& app,
                                                               const shell::CommandRegistry& registry,
                                                               runtime::Runtime& runtime, const std::string& name,
                                                               json::Value payload,
                                                               std::vector<std::string> keys = {});

}  // namespace olvex::account::testing
