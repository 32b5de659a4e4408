// A campus install job's work once its client task runs beside it: locating and planning the
// target (abandoned at once on a cancel), the checks on the plan, the merge of configuration
// files with every conflict taken from the remote side, the commit through the update machinery
// with the install's host, and the clean-up after it.
#include "instance/modpack_update/jobs/install_pipeline.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/hosts/campus_install_host.hpp"
#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/jobs/install_target.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/remote/remote_preparation.hpp"
#include "instance/modpack_update/workspace/memory.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;

std::string code(InstanceError error) { return std::string(code_text(error)); }

// Every conflict resolved for the remote side; the install never asks.
ResolutionMap take_remote_everywhere(const CompletedPlan& plan) {
  ResolutionMap choices;
  for (const Conflict& conflict : plan.conflicts) choices.emplace(conflict.path, ConflictResolution::TakeRemote);
  return choices;
}

}  // namespace

boost::asio::awaitable<utils::Result<std::string, std::string>> install_located(shell::AppHandle app,
                                                                                LinkedInstance link,
                                                                                ModpackJobContext context,
                                                                                utils::FileOps& ops) {
  const std::string instance_id = link.instance.id;
  const Clock::time_point planning_start = Clock::now();
  auto cache = std::make_shared<remote::RemoteCacheWriteBehind>(ops);
  auto located = co_await with_install_cancel(app, instance_id, locate_install_target(app, link, context, cache));
  // Cancelled or not, the record a resume reads is on disk before the install goes on or ends.
  co_await cache->settled();
  if (!located) co_return fail(std::move(located).error());
  LocatedInstall install = std::move(located).value();

  if (auto interrupted = check_install_interrupted(instance_id); !interrupted) {
    co_return fail(std::move(interrupted).error().message);
  }
  StoredRemoteModpack& target = install.plan.remote.record;
  auto line = check_same_line(link.origin, target.game_version, target.loader.type);
  if (!line) co_return fail(std::move(line).error().message);
  context.pack_loader = *line;
  if (install.reinstall) co_return fail(code(InstanceError::ModpackUpdateReinstallRequired));

  const CompletedPlan& plan = *install.plan.completed;
  OLVEX_LOG_INFO(kModpackCommandsLogTarget,
                 "modpack install planned: instance={} version={} changes={} conflicts={} plan_hash={} {} elapsed",
                 instance_id, target.version_id, plan.changes.size(), plan.conflicts.size(), plan.plan_hash,
                 elapsed_text(Clock::now() - planning_start));

  ResolutionMap choices = take_remote_everywhere(plan);
  const std::string label = target.label;
  const BaselineLoader target_loader = target.loader;
  const std::string version_id = target.version_id;
  auto build = [link, baseline = install.baseline, plan = std::move(install.plan), choices]() mutable {
    return commit_parts(link, baseline, std::move(plan), std::move(choices), "modpack install resolutions");
  };
  auto built = co_await runtime::run_blocking(std::move(build));
  if (!built) co_return fail(std::move(built).error());
  CommitParts parts = std::move(built).value();

  CampusInstallHost host(context, link.directory, label, target_loader);
  auto committed = co_await run_prepared_update(host, std::move(parts.input), ops);
  if (!committed) {
    std::string error = std::move(committed).error();
    const ClientGroupOutcome client = client_group_state(*context.client_group);
    if (error == code(InstanceError::ModpackInstallInterrupted) && client.state == ClientGroupOutcome::State::Failed) {
      error = client.error;
    }
    co_await helpers::refresh_instances(app, false);
    remove_plan_cache(link.directory);
    co_return fail(std::move(error));
  }
  remove_plan_cache(link.directory);
  // No progress write may land after the record's removal.
  if (context.record_pace) context.record_pace->close();
  auto after = [directory = link.directory, name = link.instance.name, memory = std::move(parts.memory)] {
    record_memory_suggestion(memory, directory, name);
    remove_campus_install_record(directory);
  };
  (void)co_await runtime::spawn_blocking(std::move(after));
  co_return version_id;
}

}  // namespace olvex::instance::modpack_update
