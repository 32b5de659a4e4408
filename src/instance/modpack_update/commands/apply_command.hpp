#pragma once
// The command through which a page applies the update plan the user confirmed. It refuses at
// once what cannot start, registers the instance's job, makes the update's task group and its
// stage tasks, starts the update task and answers the group's name without waiting for the
// update; the task tells the rest through the task system and "modpack-update:finished".

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/jobs/update_task.hpp"
#include "instance/modpack_update/plan/prepared_update.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// {"group": name}
struct UpdateGroupAnswer {
  std::string group;
  friend bool operator==(const UpdateGroupAnswer&, const UpdateGroupAnswer&) = default;
};
OLVEX_RECORD_DECLARE(UpdateGroupAnswer)

// Errors, checked in this order: those of the instance lookup ("INSTANCE_NOT_FOUND_BY_ID"),
// "MODPACK_UPDATE_UNSUPPORTED" for an instance that follows no channel, "MODPACK_UPDATE_BUSY"
// while any job holds the instance, "MODPACK_INSTALL_INTERRUPTED" while a campus install record
// exists, "MODPACK_UPDATE_RUNNING", a poisoned lock's text. A refused call leaves no job behind.
// `optional_choice` is used sorted and without duplicates. The task monitor must be managed.
boost::asio::awaitable<utils::Result<UpdateGroupAnswer, utils::OlvexError>> apply_modpack_update(
    shell::AppHandle app, std::string instance_id, std::string plan_hash, ResolutionMap choices,
    std::optional<std::vector<std::string>> optional_choice, ApplyWork work);

// "apply_modpack_update", running the apply job.
void register_apply_command(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
