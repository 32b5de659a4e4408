#pragma once
// What the long modpack jobs (a campus install, a channel update) share: the job's context, the
// shared game-client task group an install waits on, and the job's progress report (an
// install's cancel cell is in install_tasks.hpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/campus/wake_signal.hpp"
#include "instance/modpack_update/job_progress.hpp"
#include "instance/modpack_update/log_targets.hpp"
#include "shell/app_handle.hpp"
#include "tasks/modpack_groups.hpp"

namespace olvex::instance::modpack_update {

// The outcome of a game-client task group: it changes once, from Pending to Ready or Failed.
struct ClientGroupOutcome {
  enum class State { Pending, Ready, Failed };
  State state = State::Pending;
  std::string error;  // Failed: the text to report for every install that waited on the group

  static ClientGroupOutcome pending() { return {}; }
  static ClientGroupOutcome ready() { return {State::Ready, {}}; }
  static ClientGroupOutcome failed(std::string text) { return {State::Failed, std::move(text)}; }
  friend bool operator==(const ClientGroupOutcome&, const ClientGroupOutcome&) = default;
};

// One game-client task group that one or more installs wait on.
struct SharedClientGroup {
  std::mutex mutex;
  ClientGroupOutcome outcome;
  WakeSignal wake;
  // Set by the install when it ends, before it waits for the client task: the client files
  // step then stops at its next look instead of following the group further.
  std::atomic<bool> install_finished{false};
};

// A copy of the group's outcome, the group's lock held only for the copy.
ClientGroupOutcome client_group_state(SharedClientGroup& group);

// The group's follower: sets the outcome once (a later call changes nothing) and wakes every
// waiter.
void finish_client_group(SharedClientGroup& group, ClientGroupOutcome outcome);

// How often a running install stores its progress in its record. The record is rewritten whole
// and synced each time (about 1.7 ms), on the turn of the caller that reports: stored after every
// fetched file, it held the fetch to some 560 files a second. What a restarted launcher fetches
// again depends on the staged files alone (each checked by its hash before use), never on the
// stored counts, so a record some files behind costs nothing but a slightly older figure.
inline constexpr std::uint32_t kInstallRecordEveryReports = 256;
inline constexpr std::chrono::milliseconds kInstallRecordEvery{500};

// Which of an install's reports go into its record: the first of every stage (so the record
// always names the stage the job is in), then one once `kInstallRecordEveryReports` reports or
// `kInstallRecordEvery` have passed since the last one stored. Shared by the copies of one job's
// context; reports may come from several threads.
class InstallRecordPace {
 public:
  explicit InstallRecordPace(std::uint32_t every_reports = kInstallRecordEveryReports,
                             std::chrono::steady_clock::duration every = kInstallRecordEvery)
      : every_reports_(every_reports), every_(every) {}
  bool take(ProgressStage stage, std::chrono::steady_clock::time_point now);

 private:
  const std::uint32_t every_reports_;
  const std::chrono::steady_clock::duration every_;
  std::mutex mutex_;
  std::optional<ProgressStage> stage_;
  std::uint32_t skipped_ = 0;
  std::chrono::steady_clock::time_point stored_at_;
};

// The context of one modpack job (a campus install or a channel update), built once when the
// job starts and kept for its whole run.
struct ModpackJobContext {
  shell::AppHandle app;
  std::string instance_id;
  std::chrono::steady_clock::time_point job_start;
  // Installs only: the game-client group the install waits on.
  std::shared_ptr<SharedClientGroup> client_group;
  // The loader kind the install settled for the pack; none when it does not know it.
  std::optional<ModLoaderType> pack_loader;
  // The job's stage tasks, when it runs under a task group (their group names the job's group).
  std::optional<tasks::ModpackTaskHandles> stage_tasks;
  // An install's: which reports go into its record. None stores every one.
  std::shared_ptr<InstallRecordPace> record_pace;
};


inline constexpr std::string_view kModpackProgressEvent = "modpack-update:progress";

// Logs the start of a stage (a report with done 0); for a job with stage tasks, stores the
// progress in an install's campus install record (when it has one and its pace takes the report)
// and advances the stage tasks:
// the tasks of earlier stages are completed, the stage's own task is started and given the
// counts (bytes while fetching; finalizing only starts the applying task), a total is never
// lowered. Then sends "modpack-update:progress" {instanceId, group, stage, done, total,
// bytesDone, bytesTotal} to the main window. Never fails.
void report_job_progress(const ModpackJobContext& context, const JobProgress& progress);

// A context for the instance without stage tasks, started now; reports stage preparing with
// done 0 of 1 and no bytes before it returns.
ModpackJobContext report_progress_step(shell::AppHandle app, const Instance& instance);

}  // namespace olvex::instance::modpack_update
