#pragma once
// What the long modpack jobs (a campus install, a channel update) share: the job's context, the
// shared game-client task group an install waits on, and the job's progress report (an
// install's cancel cell is in install_tasks.hpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
// and synced each time (about 1.7 ms, far more on a busy disk): stored after every fetched file,
// it held the fetch to some 560 files a second. What a restarted launcher fetches again depends
// on the staged files alone (each checked by its hash before use), never on the stored counts,
// so a record some files behind costs nothing but a slightly older figure.
inline constexpr std::uint32_t kInstallRecordEveryReports = 256;
inline constexpr std::chrono::milliseconds kInstallRecordEvery{500};

// Which of an install's reports go into its record, and when they are written. The pace takes
// the first report of every stage, then one once `kInstallRecordEveryReports` reports or
// `kInstallRecordEvery` have passed since the last one taken. The first report of a stage is
// written at once, before `store` returns, so that the record names the stage the job is in
// before the job goes on. Any other report taken is written on the blocking pool, one write at a
// time, a later report taking the place of one not yet written: the reporter, above all the fetch
// loop that reports every ended file from its own turn, never waits for a synced write (each one
// kept the loop from taking ended files and starting new ones). A write never overtakes a later
// report's. After `close` nothing more is written; the install closes the pace before it removes
// its record or marks it failed, so that no late progress write brings a removed record back.
// Shared by the copies of one job's context; reports may come from several threads.
class InstallRecordPace : public std::enable_shared_from_this<InstallRecordPace> {
 public:
  // Writes one report into the record.
  using Store = std::function<void(const JobProgress&)>;

  explicit InstallRecordPace(std::uint32_t every_reports = kInstallRecordEveryReports,
                             std::chrono::steady_clock::duration every = kInstallRecordEvery)
      : every_reports_(every_reports), every_(every) {}

  // Whether the report of `stage` at `now` goes into the record.
  bool take(ProgressStage stage, std::chrono::steady_clock::time_point now);
  // Takes the report or leaves it, and writes a taken one with `store`: at once when it starts a
  // stage, otherwise later on the blocking pool (at once as well where no runtime runs). Held by
  // a shared pointer.
  void store(const JobProgress& progress, std::chrono::steady_clock::time_point now, Store store);
  // No write after this one returns; a write under way is waited for, one not begun is dropped.
  void close();

 private:
  struct Pending {
    std::uint64_t order = 0;
    JobProgress progress;
    Store store;
  };
  bool take_locked(ProgressStage stage, std::chrono::steady_clock::time_point now);
  void write(const Pending& pending);
  void write_pending();

  const std::uint32_t every_reports_;
  const std::chrono::steady_clock::duration every_;
  std::mutex mutex_;
  std::optional<ProgressStage> stage_;
  std::uint32_t skipped_ = 0;
  std::chrono::steady_clock::time_point stored_at_;
  std::uint64_t taken_ = 0;
  std::optional<Pending> pending_;
  bool writing_later_ = false;
  // Held for each write, so that writes follow one another and `close` waits for one under way.
  std::mutex write_mutex_;
  std::uint64_t written_ = 0;
  bool closed_ = false;
};

// Closes the pace when it goes, however the install's coroutine ends.
struct InstallRecordPaceCloser {
  std::shared_ptr<InstallRecordPace> pace;
  ~InstallRecordPaceCloser() {
    if (pace) pace->close();
  }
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
