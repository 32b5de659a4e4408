#pragma once
// How a modpack job's stage tasks end: all of them completed when the job succeeded, and when
// it failed the one stage it was in (or the first it never finished) marked failed with the
// job's message, the others left as they stand.

#include <optional>
#include <string>

#include "tasks/modpack_groups.hpp"

namespace olvex::instance::modpack_update {

// Current brought up to the total, then Completed (saved and published by the task system).
void complete_task_stream(const tasks::SharedTaskHandle& handle);

// The first stage in closing order that is InProgress, else the first that is not Completed,
// becomes Failed with the message; nothing when every stage is Completed.
void fail_active_stage_task(const tasks::ModpackTaskHandles& handles, const std::string& message);

// No message: every stage completed in closing order. A message: fail_active_stage_task.
void finish_stage_tasks(const tasks::ModpackTaskHandles& handles, const std::optional<std::string>& error);

}  // namespace olvex::instance::modpack_update
