#pragma once
// The prepare command: the plan of updating one linked instance, as the pages show it before the
// user confirms. A preparation runs as a task of its own under the prepare registry, so the
// newest request for an instance wins and the cancel command can stop it; it holds the
// instance's job slot as a preparation for its whole run (prepare_planning.hpp plans inside it).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/plan/update_plan.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// The choice as planning and the plan cache use it: byte order, duplicates dropped; absent
// reads as empty.
std::vector<std::string> normalized_optional_choice(std::optional<std::vector<std::string>> choice);

// The preparation task's body: the link (a local origin counts only with a staged archive),
// the job slot as a preparation, the refusal of an unfinished campus install, the plan.
boost::asio::awaitable<utils::Result<UpdatePlan, std::string>> prepare_update_job(
    shell::AppHandle app, std::string instance_id, std::vector<std::string> optional_choice);

// The command: the plan as the pages read it, or an error text ("MODPACK_UPDATE_PREPARE_CANCELLED"
// when a newer preparation or the cancel command stopped it).
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> prepare_modpack_update(
    shell::AppHandle app, std::string instance_id, std::optional<std::vector<std::string>> optional_choice);

// Stops the instance's running preparation, if any.
void cancel_modpack_update_prepare(std::string_view instance_id);

void register_prepare_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
