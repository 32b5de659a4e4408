#pragma once
// The background task of an accepted update: it waits for the command's go-ahead, runs the
// apply work as a runtime task of its own (so that a crash inside it is a failure to report, not
// the end of the task), repairs the instance after a failure, and then, whatever happened,
// drops the plan cache, closes the stage tasks and the group, releases the instance's job and
// tells the pages through "modpack-update:finished".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/jobs/start_signal.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kUpdateFinishedEvent = "modpack-update:finished";

// Written with its keys in this order; outcome and error are null when they do not apply.
struct UpdateFinishedEvent {
  std::string instance_id;
  std::string instance_name;
  std::string group;
  std::string plan_hash;
  std::optional<UpdateOutcome> outcome;
  std::optional<std::string> error;
  friend bool operator==(const UpdateFinishedEvent&, const UpdateFinishedEvent&) = default;
};
OLVEX_RECORD_DECLARE(UpdateFinishedEvent)

// To the main window; a payload that cannot be written is dropped.
void emit_update_finished(const shell::AppHandle& app, const UpdateFinishedEvent& event);

inline constexpr std::string_view kInstallFinishedEvent = "modpack-install:finished";

// The end of a campus install, as its task tells the pages; error null on success.
struct InstallFinishedEvent {
  std::string instance_id;
  std::string group;
  std::optional<std::string> error;
  friend bool operator==(const InstallFinishedEvent&, const InstallFinishedEvent&) = default;
};
OLVEX_RECORD_DECLARE(InstallFinishedEvent)

// To the main window, like the update's.
void emit_install_finished(const shell::AppHandle& app, const InstallFinishedEvent& event);

// What the task runs as its own runtime task: the apply job in the launcher.
using ApplyWork = std::function<boost::asio::awaitable<utils::Result<UpdateOutcome, std::string>>(
    shell::AppHandle, ApplyRequest, tasks::ModpackTaskHandles)>;

// Everything the apply command hands over; the task owns it.
struct UpdateTaskInputs {
  shell::AppHandle app;
  LinkedInstance linked;
  ApplyRequest request;
  tasks::ModpackTaskHandles stage_tasks;
  // The id under which the command stored this task's join handle in the task monitor.
  std::uint32_t applying_task_id = 0;
  InstanceJobRegistration job;
  ApplyWork work;
};

// Without a start signal (its sender went without sending) only the job is released: no stage
// task, group or event is touched. The task monitor must be managed.
boost::asio::awaitable<void> modpack_update_task(UpdateTaskInputs inputs, StartSignalReceiver start);

}  // namespace olvex::instance::modpack_update
