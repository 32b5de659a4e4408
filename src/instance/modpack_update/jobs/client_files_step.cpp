/*
 * Follows the download group of an instance's game client and turns its state into one published
 * outcome. spawn_client_group creates the shared group and starts the follower, which runs the
 * step as a separate runtime task and hands its result to finish_client_group. The step loops: it
 * looks at the group's tasks, then waits, schedules or leaves, and at the end the jar's presence
 * decides. Its pauses and the preparation race against a stop, which comes from the install's
 * cancel or from the flag in the shared group. The group's name is kept in the campus install
 * record, where a later attempt starts.
 */
#include "instance/modpack_update/jobs/client_files_step.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "instance/commands/game_client_downloads.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/jobs/client_group_tasks.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/version/client_info.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "tasks/streams/resume_signal.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_host.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/atomic_file.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::fail;

namespace {

using StepResult = utils::Result<void, std::string>;

std::string interrupted() { return std::string(olvex_message(InstanceError::ModpackInstallInterrupted)); }

// The input's own sleeper wins, then that of the task monitor's host, then real time. A monitor
// can be absent or have no host, so both are tested. The result is a reference, and the chosen
// sleeper must outlive the step.
runtime::Sleeper& sleeper_of(const ClientFilesStepInput& input) {
  if (input.sleeper != nullptr) return *input.sleeper;
  auto* monitor = input.app.try_state<tasks::TaskMonitor>();
  if (monitor != nullptr && monitor->host()) return monitor->host()->sleeper();
  return runtime::real_sleeper();
}

// Subscribes before it reads the flag. In the other order, a flag set between the read and the
// subscription would wake nobody and the wait could last forever. A wake without the flag, such as
// the one for a published outcome, starts another round with a new signal.
boost::asio::awaitable<void> install_finished_flag(std::shared_ptr<SharedClientGroup> group) {
  for (;;) {
    auto woken = std::make_shared<tasks::ResumeSignal>();
    WakeSignal::Subscription subscription = group->wake.subscribe([woken] { woken->fire(); });
    if (group->install_finished.load()) co_return;
    co_await woken->wait();
  }
}

// Gives a void wait a value, so that the optional result of first_or_stop can tell a finished wait
// from a stop.
boost::asio::awaitable<bool> as_true(boost::asio::awaitable<void> wait) {
  co_await std::move(wait);
  co_return true;
}

// False when the install stopped the step during the pause.
boost::asio::awaitable<bool> pause(const ClientFilesStepInput& input, runtime::Duration duration) {
  auto slept = co_await apply::first_or_stop(as_true(sleeper_of(input).sleep(duration)),
                                             wait_client_step_stop(input.instance_id, input.group));
  co_return slept.has_value();
}

// A plain look at both stop causes without waiting; check_install_interrupted yields an error,
// hence false, when the install was interrupted.
bool stopped(const ClientFilesStepInput& input) {
  return !check_install_interrupted(input.instance_id) || input.group->install_finished.load();
}

// The group into the record's `clientGroup`, so that a later attempt follows the same group;
// without a record nothing is written.
StepResult record_client_group(const Instance& instance, const std::string& group) {
  auto written = update_campus_install_record(instance.version_path,
                                              [&](CampusInstallRecord& record) { record.client_group = group; });
  if (!written) return fail(written.error().to_string());
  return utils::ok;
}

boost::asio::awaitable<utils::Result<std::string, std::string>> schedule_client_group(
    const ClientFilesStepInput& input, std::vector<tasks::PTaskParam> params) {
  auto scheduling = tasks::schedule_progressive_task_group_fn(
      input.app.state<tasks::TaskMonitor>(), std::string(kRetryClientGroupPrefix) + input.instance.name,
      std::move(params), true);
  auto scheduled = co_await std::move(scheduling);
  if (!scheduled) co_return fail(std::move(scheduled).error());
  // The name comes from the scheduling's answer and not from the requested text, because a group's
  // name can carry an "@" suffix and the next look compares the recorded name exactly.
  std::string name = scheduled->task_group;
  if (auto recorded = record_client_group(input.instance, name); !recorded) co_return fail(std::move(recorded).error());
  co_return name;
}

// True only for a file whose SHA-1 matches the version JSON. A file system error, or a JSON
// without a "client" download, counts as not in place, so the jar is asked for again.
bool jar_in_place(const fs::path& jar, const version::McClientInfo& client) {
  std::error_code ec;
  if (!fs::is_regular_file(jar, ec)) return false;
  const version::DownloadsValue* entry = client.downloads.find("client");
  if (entry == nullptr) return false;
  return static_cast<bool>(tasks::net::validate_file_sha1(jar, entry->sha1));
}

// What the client still lacks, worked out from the version JSON in the instance's folder.
boost::asio::awaitable<utils::Result<std::vector<tasks::PTaskParam>, std::string>> prepare_client_downloads(
    const ClientFilesStepInput& input) {
  const Instance& instance = input.instance;
  auto text = utils::read_file(instance.version_path / (instance.name + ".json"));
  if (!text) co_return fail(text.error().to_string());
  auto client = version::read_client_info(*text);
  if (!client) co_return fail(client.error().to_string());

  // Filled inside the block below, so that the configuration lock is released before the downloads
  // are awaited.
  tasks::net::SourcePriority sources;
  {
    auto config = input.app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return fail(std::string(olvex_message(config.error())));
    sources = tasks::net::source_priority_from_config(**config);
  }
  // The order fixes the indexes used below: libraries are entry 0 and assets entry 1. The size
  // test keeps both indexes in range.
  const InstanceSubdirType kinds[] = {InstanceSubdirType::Libraries, InstanceSubdirType::Assets};
  auto dirs = get_instance_subdir_paths(input.app, instance, kinds);
  if (!dirs || dirs->size() != 2) co_return fail(std::string(olvex_message(InstanceError::InvalidSourcePath)));

  const fs::path jar = instance.version_path / (instance.name + ".jar");
  // Passed on negated, so a jar that already matches its hash is not requested again.
  const bool jar_valid = jar_in_place(jar, *client);
  instance::commands::GameClientDownloadsInput wanted{
      sources, *client, instance.version, jar, (*dirs)[0], (*dirs)[1], !jar_valid, &sleeper_of(input)};
  auto collecting = instance::commands::game_client_downloads(input.app, std::move(wanted));
  auto collected = co_await std::move(collecting);
  if (!collected) co_return fail(std::move(collected).error().message);
  co_return std::move(collected).value();
}

bool has_status(const std::vector<tasks::PDesc>& descs, std::initializer_list<tasks::PTaskStatus> statuses) {
  return std::any_of(descs.begin(), descs.end(), [&](const tasks::PDesc& desc) {
    return std::find(statuses.begin(), statuses.end(), desc.status) != statuses.end();
  });
}

// With ten tasks of which seven are Completed, the other three are returned. The caller first
// waits until none is waiting, running or stopped, so a retry does not overlap with downloads
// still under way.
std::vector<tasks::PTaskParam> unfinished_payloads(const std::vector<tasks::PDesc>& descs) {
  std::vector<tasks::PTaskParam> out;
  for (const tasks::PDesc& desc : descs) {
    if (desc.status != tasks::PTaskStatus::Completed) out.push_back(desc.payload);
  }
  return out;
}

}  // namespace

// Here both sides are stop causes, so it does not matter which one ends the wait and the result is
// dropped. The arguments are taken by value, so the coroutine owns them while suspended.
boost::asio::awaitable<void> wait_client_step_stop(std::string instance_id, std::shared_ptr<SharedClientGroup> group) {
  (void)co_await apply::first_or_stop(as_true(wait_install_cancel(std::move(instance_id))),
                                      install_finished_flag(std::move(group)));
}

// The flag is set before the wake. A waiter woken first could read false and go back to sleep.
void mark_install_finished(SharedClientGroup& group) {
  group.install_finished.store(true);
  group.wake.notify_all();
}

boost::asio::awaitable<utils::Result<void, std::string>> run_client_files_step(ClientFilesStepInput input) {
  const Instance& instance = input.instance;
  // Stays empty when the record cannot be read or names no group; the search then goes by group
  // name pattern and jar path alone.
  std::optional<std::string> recorded;
  if (auto record = read_campus_install_record(instance.version_path)) recorded = record->client_group;
  bool retry = input.retry_permitted;
  // Allows one preparation per run. If that finds nothing to fetch, the next look is empty again
  // and the loop ends at the jar check instead of preparing forever.
  bool prepared = false;
  tasks::TaskMonitor& monitor = input.app.state<tasks::TaskMonitor>();

  for (;;) {
    if (stopped(input)) co_return fail(interrupted());
    std::vector<tasks::PDesc> descs = find_client_group_tasks(instance, tasks::list_task_descs(monitor), recorded);
    if (descs.empty()) {
      if (prepared) break;
      prepared = true;
      // The index requests wait between attempts: a stop ends the preparation where it stands.
      auto preparing = co_await apply::first_or_stop(prepare_client_downloads(input),
                                                     wait_client_step_stop(input.instance_id, input.group));
      if (!preparing) co_return fail(interrupted());
      if (!*preparing) co_return fail(std::move(*preparing).error());
      std::vector<tasks::PTaskParam> params = std::move(*preparing).value();
      // Nothing to fetch is no error: the loop looks once more, since a group may have appeared
      // during the preparation.
      if (params.empty()) continue;
      auto scheduled = co_await schedule_client_group(input, std::move(params));
      if (!scheduled) co_return fail(std::move(scheduled).error());
      recorded = std::move(scheduled).value();
      continue;
    }

    // The search returns tasks of a single group, so the first one has a name and it stands for
    // all.
    const std::string group = *descs.front().task_group;
    // The search can settle on a newer group than the recorded one. The record follows, so that a
    // later attempt starts from the same group.
    if (recorded != group) {
      recorded = group;
      if (auto written = record_client_group(instance, group); !written) co_return written;
    }
    using enum tasks::PTaskStatus;
    // Stopped counts as unfinished: a paused download can be resumed, so the step waits for it and
    // does not fail.
    const bool unfinished = has_status(descs, {Waiting, InProgress, Stopped});
    if (has_status(descs, {Cancelled, Failed})) {
      // Without a retry left, one failed or cancelled task ends the step at once, even while
      // others still run. With one left, the step first waits for the rest to settle.
      if (!retry) co_return fail(interrupted());
      if (unfinished) {
        if (!co_await pause(input, kClientGroupLookPause)) co_return fail(interrupted());
        continue;
      }
      // Used up before the new group is scheduled, so a second failure ends the step.
      retry = false;
      auto scheduled = co_await schedule_client_group(input, unfinished_payloads(descs));
      if (!scheduled) co_return fail(std::move(scheduled).error());
      recorded = std::move(scheduled).value();
      continue;
    }
    if (unfinished) {
      if (!co_await pause(input, kClientGroupLookPause)) co_return fail(interrupted());
      continue;
    }
    break;
  }

  // Finished tasks alone do not prove that the jar exists, so both ways out of the loop meet here.
  // Only its presence is tested, not its hash.
  std::error_code ec;
  if (fs::is_regular_file(instance.version_path / (instance.name + ".jar"), ec)) co_return utils::ok;
  co_return fail(interrupted());
}

boost::asio::awaitable<void> campus_client_follower(ClientFilesStepInput input) {
  // Taken before the input is moved into the task, because the outcome is stored through it
  // afterwards.
  std::shared_ptr<SharedClientGroup> group = input.group;
  // A task of its own turns a crash or an abort into a failed join, so an outcome is still
  // published and waiters are not left pending.
  runtime::JoinHandle<StepResult> task = input.app.runtime().spawn(run_client_files_step(std::move(input)));
  auto joined = co_await std::move(task).join();
  ClientGroupOutcome outcome;
  if (!joined) {
    OLVEX_LOG_WARN(kModpackCommandsLogTarget, "campus client follower terminated: {}",
                   runtime::olvex_message(joined.error()));
    outcome = ClientGroupOutcome::failed(std::string(olvex_message(InstanceError::ModpackInstallTaskFailed)));
  } else if (*joined) {
    outcome = ClientGroupOutcome::ready();
  } else {
    outcome = ClientGroupOutcome::failed(std::move(*joined).error());
  }
  finish_client_group(*group, std::move(outcome));
}

SpawnedClientGroup spawn_client_group(shell::AppHandle app, Instance instance, std::string instance_id, bool resume) {
  auto group = std::make_shared<SharedClientGroup>();
  // The follower and the caller share the group, which is how the caller sees the outcome and can
  // stop the step. The null sleeper leaves the choice to sleeper_of.
  ClientFilesStepInput input{app, std::move(instance), std::move(instance_id), group, resume, nullptr};
  runtime::JoinHandle<void> task = app.runtime().spawn(campus_client_follower(std::move(input)));
  return SpawnedClientGroup{std::move(group), std::move(task)};
}

}  // namespace olvex::instance::modpack_update
