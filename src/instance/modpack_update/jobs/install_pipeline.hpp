#pragma once
// The body of one campus install job: the start-of-job recovery, the decision whether there is
// anything to install, the game client's task started beside the install, locating and planning
// the target (abandoned at once on a cancel), the checks on the plan, the merge of configuration
// files and the commit through the update machinery with the install's host, then the clean-up
// of the update work directory. Once the client task is started, every answer waits until that
// task has ended.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The installed version id (or the one the link already records), or the error text.
boost::asio::awaitable<utils::Result<std::string, std::string>> modpack_install_start(
    shell::AppHandle app, std::string instance_id, tasks::ModpackTaskHandles stage_tasks, bool resume);

// From the located install to the committed target, the client task running beside it: the
// installed version id, or the error text (the client task's own when it failed and the commit
// was interrupted). `ops` carries the remote cache's write and the commit's file changes. In
// install_commit.cpp.
boost::asio::awaitable<utils::Result<std::string, std::string>> install_located(
    shell::AppHandle app, LinkedInstance link, ModpackJobContext context, utils::FileOps& ops = utils::system_file_ops());

// Runs `step` as a task of its own raced against the instance's install cancel request: the
// step's result, or "MODPACK_INSTALL_INTERRUPTED" once a cancel is requested (the step is then
// aborted and not waited for). Without a cancel
// cell the step simply runs to its end. A crash of the step is "MODPACK_INSTALL_TASK_FAILED".
template <class T>
boost::asio::awaitable<utils::Result<T, std::string>> with_install_cancel(
    shell::AppHandle app, std::string instance_id, boost::asio::awaitable<utils::Result<T, std::string>> step) {
  if (!install_task_handle(instance_id)) co_return co_await std::move(step);
  runtime::JoinHandle<utils::Result<T, std::string>> task = app.runtime().spawn(std::move(step));
  const runtime::AbortHandle abort = task.abort_handle();
  auto joined = co_await apply::first_or_stop(std::move(task).join(), wait_install_cancel(std::move(instance_id)));
  if (!joined) {
    abort.abort();
    co_return utils::fail(std::string(olvex_message(InstanceError::ModpackInstallInterrupted)));
  }
  if (!*joined) co_return utils::fail(std::string(olvex_message(InstanceError::ModpackInstallTaskFailed)));
  co_return std::move(*joined).value();
}

struct LocatedInstall;
// The one step raced against the cancel is the install's locate step; its instance of the
// template is compiled once, in install_cancel.cpp, apart from the job that awaits it.
extern template boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> with_install_cancel(
    shell::AppHandle app, std::string instance_id, boost::asio::awaitable<utils::Result<LocatedInstall, std::string>> step);

// The planning's elapsed time as the install's log line writes it: "1.5s", "250ms", "12.5µs",
// "800ns" (the largest unit whose whole part is not zero, every significant fraction digit).
std::string elapsed_text(std::chrono::nanoseconds elapsed);

}  // namespace olvex::instance::modpack_update
