#pragma once
// Running a registered command the way the dispatcher does, for the account tests that drive
// commands against a test shell.

#include <string>
#include <vector>

#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}
namespace olvex::shell {
class AppHandle;
class CommandRegistry;
}  // namespace olvex::shell

namespace olvex::account::testing {

// Runs `name` from `registry` with `payload`: at once when it is an immediate command, else
// spawned on `runtime` and waited for. `keys` are the payload keys the command may read; empty
// means every key of the payload.
utils::Result<json::Value, json::Value> run_registered_command(const shell::AppHandle& app,
                                                               const shell::CommandRegistry& registry,
                                                               runtime::Runtime& runtime, const std::string& name,
                                                               json::Value payload,
                                                               std::vector<std::string> keys = {});

}  // namespace olvex::account::testing
