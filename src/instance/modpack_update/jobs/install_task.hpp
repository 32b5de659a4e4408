#pragma once
// The background task of one campus install job: it waits for the command's go-ahead, runs the
// install as a task of its own (a crash inside it is the job's failure, not the task's end),
// then settles the job: stage tasks and group completed or failed, the record removed or marked
// failed, the job registration and the install-task entry given back, and the pages told
// through "modpack-install:finished". A job stopped by a discard ends quietly, leaving its record
// to the discard.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/jobs/start_signal.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// What the task runs as its own runtime task: modpack_install_start in the launcher.
using InstallWork = std::function<boost::asio::awaitable<utils::Result<std::string, std::string>>(
    shell::AppHandle, std::string, tasks::ModpackTaskHandles, bool)>;

struct InstallTaskInputs {
  shell::AppHandle app;
  std::filesystem::path directory;
  std::string instance_id;
  tasks::ModpackTaskHandles stage_tasks;
  // The id under which the command stored this task's join handle in the task monitor.
  std::uint32_t applying_task_id = 0;
  // The job's cancel cell in the install-task map, removed when the task ends.
  std::shared_ptr<InstallTaskRegistration> entry;
  InstanceJobRegistration job;
  bool resume = false;
  InstallWork work;
};

boost::asio::awaitable<void> campus_install_task(InstallTaskInputs inputs, StartSignalReceiver start);

}  // namespace olvex::instance::modpack_update
