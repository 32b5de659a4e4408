#pragma once
// Task groups of modpack jobs (updates, installs, publishing). Such a job runs as one runtime
// task of its own, not as queued downloads; to show its stages in the same task lists, it
// makes upload-kind stage handles that it advances itself, registers them as a group, stores
// its runtime task under one stage id and ends the group with its outcome.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/join_handle.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

inline constexpr std::string_view kGroupsRemovedEvent = "modpack-install:groups-removed";
inline constexpr std::string_view kModpackUpdateBusy = "MODPACK_UPDATE_BUSY";

// Each character of the text that is one of `chars` becomes a space (characters, not bytes).
std::string replace_chars_with_space(std::string_view text, std::u32string_view chars);

// "modpack-update?{name} [{id}]@{ms}" or "modpack-install?..." with "?", "@", line feed and
// carriage return in the name and the id replaced by spaces.
std::string modpack_job_group_name(bool is_update, std::string_view instance_name, std::string_view instance_id,
                                   std::uint64_t unix_time_ms);

struct ModpackTaskHandles {
  std::string group;
  // For an update this is the preparing handle again: an update does not wait for a client.
  SharedTaskHandle waiting_client;
  SharedTaskHandle preparing;
  SharedTaskHandle locating;
  SharedTaskHandle fetching;
  SharedTaskHandle applying;
  bool is_update = false;

  // In registration order: Preparing, Locating, Fetching, WaitingClient (installs only), Applying.
  std::vector<SharedTaskHandle> in_order() const;
};

ModpackTaskHandles create_modpack_task_handles(TaskMonitor& monitor, std::string_view instance_id,
                                               std::string_view instance_name, bool is_update);

// Registers ready handles as a Started group (replacing one of the same name) with their
// Created events and the group's Started.
void register_task_group(TaskMonitor& monitor, const std::string& name, const std::vector<SharedTaskHandle>& handles,
                         std::optional<std::string> owner);
// A handle stored before under that id is let go (its task keeps running).
void store_task_join_handle(TaskMonitor& monitor, std::uint32_t task_id, runtime::AbortHandle handle);
// Forgets the stored runtime task (without aborting it) and makes the group Completed or Failed.
void refresh_task_group(TaskMonitor& monitor, std::string_view name, std::uint32_t task_id, bool ok);
// Removes the instance's install groups (and `extra`), their tasks and stored runtime tasks,
// then tells the pages which names were meant.
void remove_task_groups(TaskMonitor& monitor, std::string_view instance_id, const std::optional<std::string>& extra);

// Whether a launch of the instance may start, with the caller holding the modpack operation
// lock set (so no modpack operation can start between the checks and the admission):
// `instance_locked` says whether the instance's path is in that set. On admission `admit`
// appends the new launching state. Answers MODPACK_UPDATE_BUSY while a modpack operation or a
// Started update group of the instance is running.
utils::Result<void, std::string> admit_launching_state(TaskMonitor& monitor, std::string_view instance_id,
                                                       bool instance_locked, const std::function<void()>& admit);

}  // namespace olvex::tasks
