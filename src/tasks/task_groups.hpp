#pragma once
// The operations on task groups that the commands and other subsystems call: listing groups
// and descriptors, asking whether a group is stopped, finishing an empty group and cancelling
// a group.
//
// Groups whose names begin with "modpack-install?" or "modpack-update?" belong to modpack jobs,
// which drive them themselves: the page-facing stop, cancel and group resume leave them alone.

#include <string>
#include <string_view>
#include <vector>

#include "tasks/task_monitor.hpp"
#include "tasks/task_records.hpp"

namespace olvex::tasks {

inline constexpr std::string_view kModpackInstallPrefix = "modpack-install?";
inline constexpr std::string_view kModpackUpdatePrefix = "modpack-update?";

bool is_protected_group(std::string_view name) noexcept;

PDesc task_desc_snapshot(const SharedTaskHandle& handle);
// One per group, with the descriptors of the tasks still in it.
std::vector<PGroupDesc> list_task_groups(TaskMonitor& monitor);
// Every task in the task map, whatever its group.
std::vector<PDesc> list_task_descs(TaskMonitor& monitor);
bool is_group_stopped(TaskMonitor& monitor, std::string_view name);
// A Started group without tasks becomes Completed (with its event); anything else is left.
void mark_group_finished(TaskMonitor& monitor, std::string_view name);
// Removes the group, cancels its tasks and aborts their runtime tasks; not for modpack job
// groups.
void cancel_task_group(TaskMonitor& monitor, std::string_view name);

// Takes the runtime task of a task out of the join-handle map and aborts it.
void abort_task_run(TaskMonitor& monitor, std::uint32_t task_id);

}  // namespace olvex::tasks
