/*
 * Carries an instance's modpack install from a fresh or interrupted state to a committed version
 * and answers the version id or an error text. modpack_install_start recovers what an earlier
 * attempt left, resolves the link and spawns the client group; install_located then locates the
 * target, builds the commit input on the blocking pool and runs the update. Recovery comes before
 * the link is read, and the client task is joined whether install_located succeeds or fails. Both
 * share the client group through the job context, so a failed commit can name the client's error.
 */
#include "instance/modpack_update/commands/install_pipeline.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/campus_install_record.hpp"
#include "instance/modpack_update/commands/apply_job.hpp"
#include "instance/modpack_update/commands/campus_install_host.hpp"
#include "instance/modpack_update/commands/client_files_step.hpp"
#include "instance/modpack_update/commands/install_target.hpp"
#include "instance/modpack_update/commands/linked_instance.hpp"
#include "instance/modpack_update/commands/work_dir.hpp"
#include "instance/modpack_update/instance_lookup.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/memory.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "instance/modpack_update/update_recovery.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::commands {

namespace fs = std::filesystem;
using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;
using InstallResult = utils::Result<std::string, std::string>;

// Errors here are plain strings, so a code travels as its text and can be compared with one, as
// install_located does for an interruption.
std::string code(InstanceError error) { return std::string(code_text(error)); }

// The job's registration keeps every other modpack job off the instance, so whoever holds its
// update lock at the start is a short recovery of an interrupted update: above all the instance
// scan's, which a launcher started after a crash runs on the very journal this job is about to
// recover. Waiting for it out beats failing a resume that would succeed a moment later.
constexpr int kStartLockAttempts = 100;
// With 100 attempts there are 99 pauses of 50 ms, so a busy lock is waited for about 5 seconds.
constexpr std::chrono::milliseconds kStartLockPause{50};

// Only a busy lock is tried again; another error returns at once, and the last attempt returns its
// own busy error without a pause. It puts its thread to sleep, so it belongs on the blocking pool.
utils::Result<UpdateLockGuard, std::string> lock_at_start(const fs::path& directory) {
  for (int attempt = 1;; ++attempt) {
    auto lock = lock_instance_for_update(directory);
    if (lock || attempt == kStartLockAttempts || lock.error() != kModpackUpdateBusy) return lock;
    std::this_thread::sleep_for(kStartLockPause);
  }
}

// Under the update lock: the game check and the recovery of an interrupted earlier attempt.
// Blocking.
utils::Result<RecoveryOutcome, std::string> recover_before_install(const shell::AppHandle& app, const fs::path& directory,
                                                                   const std::string& instance_id) {
  auto lock = lock_at_start(directory);
  if (!lock) return fail(std::move(lock).error());
  // Asked with the lock held and before the recovery, so a running game ends the attempt before
  // the recovery touches its directory.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) return fail(running.error().message);
  return recover_interrupted_update(directory);
}

// Every conflict resolved for the remote side; the install never asks.
ResolutionMap take_remote_everywhere(const CompletedPlan& plan) {
  // Keyed by the conflict's path. A plan without conflicts gives an empty map, and a path listed
  // twice keeps one entry, with the same choice.
  ResolutionMap choices;
  for (const Conflict& conflict : plan.conflicts) choices.emplace(conflict.path, ConflictResolution::TakeRemote);
  return choices;
}

// From the located install to the committed target, the client task running beside it.
boost::asio::awaitable<InstallResult> install_located(shell::AppHandle app, LinkedInstance link,
                                                      ModpackJobContext context) {
  const std::string instance_id = link.instance.id;
  const Clock::time_point planning_start = Clock::now();
  auto located = co_await with_install_cancel(app, instance_id, locate_install_target(app, link, context));
  if (!located) co_return fail(std::move(located).error());
  LocatedInstall install = std::move(located).value();

  // Asked again after locating, so an interruption that arrived meanwhile ends the job before
  // anything is built or committed.
  if (auto interrupted = check_install_interrupted(instance_id); !interrupted) {
    co_return fail(std::move(interrupted).error().message);
  }
  StoredRemoteModpack& target = install.plan.remote.record;
  auto line = check_same_line(link.origin, target.game_version, target.loader.type);
  if (!line) co_return fail(std::move(line).error().message);
  // The context is this coroutine's own copy: the loader set here reaches the host built below,
  // not the caller's context.
  context.pack_loader = *line;
  // Must stay ahead of the next step, which dereferences the completed plan and so needs one to be
  // there.
  if (install.reinstall) co_return fail(code(InstanceError::ModpackUpdateReinstallRequired));

  const CompletedPlan& plan = *install.plan.completed;
  OLVEX_LOG_INFO(kModpackCommandsLogTarget,
                 "modpack install planned: instance={} version={} changes={} conflicts={} plan_hash={} {} elapsed",
                 instance_id, target.version_id, plan.changes.size(), plan.conflicts.size(), plan.plan_hash,
                 elapsed_text(Clock::now() - planning_start));

  ResolutionMap choices = take_remote_everywhere(plan);
  // `target` and `plan` refer into install.plan, which moves into the build job below. What is
  // needed after that is copied out here, and the log line and the choices above read the plan
  // while it is still whole.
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
  auto committed = co_await run_prepared_update(host, std::move(parts.input));
  if (!committed) {
    std::string error = std::move(committed).error();
    // An interruption alone does not say why it happened. When the client group has failed, its
    // own error is the cause worth showing; in other cases the commit's error stands. This needs
    // the context's client_group to be set by the caller.
    const ClientGroupOutcome client = client_group_state(*context.client_group);
    if (error == code(InstanceError::ModpackInstallInterrupted) && client.state == ClientGroupOutcome::State::Failed) {
      error = client.error;
    }
    co_await helpers::refresh_instances(app, false);
    // The cached plan goes after a failed commit as well as after a good one, so a later attempt
    // does not pick up a plan made before this commit ran.
    remove_plan_cache(link.directory);
    co_return fail(std::move(error));
  }
  remove_plan_cache(link.directory);
  // The install record is removed only after a successful commit: while it stands, the job list
  // can offer a failed install to resume. The job's result is ignored, so trouble here does not
  // turn a committed install into a failed one.
  auto after = [directory = link.directory, name = link.instance.name, memory = std::move(parts.memory)] {
    record_memory_suggestion(memory, directory, name);
    remove_campus_install_record(directory);
  };
  (void)co_await runtime::spawn_blocking(std::move(after));
  co_return version_id;
}

}  // namespace

// Uses the largest unit that fits at least once: 1'500'000 ns is below a second, so it becomes 1
// ms with 500'000 left over, shown as "1.5ms". Negative durations count as zero.
std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  struct Unit {
    std::int64_t size;
    const char* name;
  };
  constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  const std::int64_t ns = std::max<std::int64_t>(0, elapsed.count());
  for (const Unit& unit : kUnits) {
    // The nanosecond unit is taken even for zero, which gives "0ns".
    if (ns < unit.size && unit.size != 1) continue;
    std::string text = std::to_string(ns / unit.size);
    std::int64_t fraction = ns % unit.size;
    if (fraction != 0) {
      std::string digits = std::to_string(fraction);
      // Restores the leading zeros that to_string drops. For 1'050'000 ns the rest is 50'000, five
      // digits where a millisecond has six places, so one zero is added: "050000", trimmed to
      // "05", gives "1.05ms" and not "1.5ms".
      digits.insert(0, std::to_string(unit.size).size() - 1 - digits.size(), '0');
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      text += "." + digits;
    }
    return text + unit.name;
  }
  return "0ns";
}

// `resume` reaches only the client group; recovery, link and plan go the same way for a first
// start and a resumed one.
boost::asio::awaitable<InstallResult> modpack_install_start(shell::AppHandle app, std::string instance_id,
                                                            tasks::ModpackTaskHandles stage_tasks, bool resume) {
  const Clock::time_point job_start = Clock::now();
  OLVEX_LOG_INFO(kModpackCommandsLogTarget, "modpack install start: instance={}", instance_id);
  auto found = co_await instance_by_id(app, instance_id);
  if (!found) co_return fail(std::move(found).error().message);
  const fs::path directory = found->version_path;

  auto recover = [app, directory, instance_id] { return recover_before_install(app, directory, instance_id); };
  auto recovered = co_await runtime::run_blocking(std::move(recover));
  if (!recovered) co_return fail(std::move(recovered).error());
  // A recovery that did something may have changed the state the cached plan was made for.
  if (*recovered != RecoveryOutcome::Nothing) remove_plan_cache(directory);

  auto linked = co_await linked_instance(app, instance_id, false);
  if (!linked) co_return fail(std::move(linked).error().message);
  // The outer result carries a lookup failure; an empty optional inside it means the instance has
  // no link to install from.
  if (!*linked) co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  LinkedInstance link = std::move(**linked);
  // Asked a second time because the update lock was released after the recovery and the game may
  // have been started since.
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return fail(std::move(running).error().message);
  }

  ModpackJobContext context{app, instance_id, job_start, nullptr, std::nullopt, std::move(stage_tasks)};
  report_job_progress(context, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});

  const std::optional<CampusInstallRecord> record = read_campus_install_record(link.directory);
  const bool has_target = record && record->target;
  // An origin on another platform gets through only when its install record already names a
  // target.
  if (link.origin.platform != OriginPlatform::Campus && !has_target) {
    co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  }
  // An origin that already has a version id is answered with it, before a client task is spawned
  // or a plan made.
  if (!link.origin.version_id.empty()) co_return link.origin.version_id;

  SpawnedClientGroup client = spawn_client_group(app, link.instance, instance_id, resume);
  // Has to be set before the context is copied into install_located, which dereferences it when
  // the commit fails.
  context.client_group = client.group;
  InstallResult result = co_await install_located(app, std::move(link), context);
  // The client task never outlives the install: told to stop, then waited for.
  mark_install_finished(*client.group);
  (void)co_await std::move(client.task).join();
  mark_install_finished(*client.group);
  co_return result;
}

}  // namespace olvex::instance::modpack_update::commands
