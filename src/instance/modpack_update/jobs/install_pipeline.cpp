#include "instance/modpack_update/jobs/install_pipeline.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "instance/modpack_update/apply/update_recovery.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/client_files_step.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;
using utils::fail;

namespace {

using Clock = std::chrono::steady_clock;
using InstallResult = utils::Result<std::string, std::string>;

std::string code(InstanceError error) { return std::string(code_text(error)); }

// The job's registration keeps every other modpack job off the instance, so whoever holds its
// update lock at the start is a short recovery of an interrupted update: above all the instance
// scan's, which a launcher started after a crash runs on the very journal this job is about to
// recover. Waiting for it out beats failing a resume that would succeed a moment later.
constexpr int kStartLockAttempts = 100;
constexpr std::chrono::milliseconds kStartLockPause{50};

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
  if (auto running = ensure_instance_not_running(app, instance_id); !running) return fail(running.error().message);
  return recover_interrupted_update(directory);
}

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  struct Unit {
    std::int64_t size;
    const char* name;
  };
  constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
  const std::int64_t ns = std::max<std::int64_t>(0, elapsed.count());
  for (const Unit& unit : kUnits) {
    if (ns < unit.size && unit.size != 1) continue;
    std::string text = std::to_string(ns / unit.size);
    std::int64_t fraction = ns % unit.size;
    if (fraction != 0) {
      std::string digits = std::to_string(fraction);
      digits.insert(0, std::to_string(unit.size).size() - 1 - digits.size(), '0');
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      text += "." + digits;
    }
    return text + unit.name;
  }
  return "0ns";
}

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
  if (*recovered != RecoveryOutcome::Nothing) remove_plan_cache(directory);

  auto linked = co_await linked_instance(app, instance_id, false);
  if (!linked) co_return fail(std::move(linked).error().message);
  if (!*linked) co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  LinkedInstance link = std::move(**linked);
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    co_return fail(std::move(running).error().message);
  }

  ModpackJobContext context{app,          instance_id,           job_start,
                            nullptr,      std::nullopt,          std::move(stage_tasks),
                            std::make_shared<InstallRecordPace>()};
  // Whatever ends the install, its record is no longer written once this returns.
  const InstallRecordPaceCloser closer{context.record_pace};
  report_job_progress(context, JobProgress{0, 1, 0, 0, ProgressStage::Preparing});

  const std::optional<CampusInstallRecord> record = read_campus_install_record(link.directory);
  const bool has_target = record && record->target;
  if (link.origin.platform != OriginPlatform::Campus && !has_target) {
    co_return fail(code(InstanceError::ModpackUpdateUnsupported));
  }
  if (!link.origin.version_id.empty()) co_return link.origin.version_id;

  SpawnedClientGroup client = spawn_client_group(app, link.instance, instance_id, resume);
  context.client_group = client.group;
  InstallResult result = co_await install_located(app, std::move(link), context);
  // The client task never outlives the install: told to stop, then waited for.
  mark_install_finished(*client.group);
  (void)co_await std::move(client.task).join();
  mark_install_finished(*client.group);
  co_return result;
}

}  // namespace olvex::instance::modpack_update
