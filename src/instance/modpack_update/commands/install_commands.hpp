#pragma once
// The commands that register, start and resume a campus modpack install. Register prepares the
// install record (label, optional files); install and resume share one body, which checks the
// instance, takes its job registration, records the job as "installing", creates the job's task
// group and spawns the install task, then answers the group's name at once.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/commands/apply_command.hpp"
#include "instance/modpack_update/jobs/install_task.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// null; errors "MODPACK_UPDATE_UNSUPPORTED" (no link, a version installed already, or neither a
// campus link nor a recorded target), "MODPACK_UPDATE_BUSY", the registry's lock text, the
// record's or the optional choices' write error. `optional_selected` none leaves the optional
// choices alone; a list (sorted and deduplicated here) replaces them, an empty one removes them.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> register_campus_modpack_install(
    shell::AppHandle app, std::string instance_id, std::string label,
    std::optional<std::vector<std::string>> optional_selected);

// The new task group's name. Errors: "INSTANCE_NOT_FOUND_BY_ID", "MODPACK_UPDATE_BUSY", the
// registry's lock text, "MODPACK_UPDATE_UNSUPPORTED", the record's write error; after any of
// them the registration and the install-task entry are as before. `work` is what the install
// task runs (modpack_install_start in the launcher).
boost::asio::awaitable<utils::Result<UpdateGroupAnswer, utils::OlvexError>> start_campus_install_job(
    shell::AppHandle app, std::string instance_id, bool resume, InstallWork work);

// register_campus_modpack_install, install_campus_modpack, resume_campus_modpack_install
// (spawned).
void register_campus_install_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
