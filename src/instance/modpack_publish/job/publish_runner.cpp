#include "instance/modpack_publish/job/publish_runner.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "instance/modpack_publish/cancel/publish_cancel.hpp"
#include "instance/modpack_publish/finish/local_finish.hpp"
#include "instance/modpack_publish/job/job_log.hpp"
#include "instance/modpack_publish/job/publish_events.hpp"
#include "instance/modpack_publish/job/upload_step.hpp"
#include "instance/modpack_publish/manifest/verified_files.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_publish/record/job_files_on_pool.hpp"
#include "instance/modpack_publish/record/job_sets.hpp"
#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "instance/modpack_update/jobs/start_signal.hpp"
#include "launcher_config/launcher_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/net/configured_clients.hpp"
#include "tasks/net/shared_clients.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_publish::job {

namespace fs = std::filesystem;
using modpack_update::StartSignalReceiver;

namespace {

// The job id's place in the running set, left when the job task's frame goes, however it ends.
class RunningRegistration {
 public:
  explicit RunningRegistration(std::string job_id) : job_id_(std::move(job_id)) {}
  RunningRegistration(RunningRegistration&& other) noexcept : job_id_(std::move(other.job_id_)) {
    other.job_id_.clear();
  }
  RunningRegistration& operator=(RunningRegistration&&) = delete;
  ~RunningRegistration() { release(); }
  void release() noexcept {
    if (job_id_.empty()) return;
    record::unregister_publish_job(job_id_);
    job_id_.clear();
  }

 private:
  std::string job_id_;
};

// Armed while the version is the job's to withdraw; a teardown while armed starts the
// cancellation, unless the job id is claimed by someone deciding about the job right now.
class PublishJobGuard {
 public:
  PublishJobGuard(shell::AppHandle app, PublisherAccess access, std::string job_id, std::int64_t version_id,
                  StepTime time)
      : app_(std::move(app)), access_(std::move(access)), job_id_(std::move(job_id)), version_id_(version_id),
        time_(time) {}
  PublishJobGuard(const PublishJobGuard&) = delete;
  PublishJobGuard& operator=(const PublishJobGuard&) = delete;
  ~PublishJobGuard() {
    if (!armed_) return;
    try {
      std::optional<cancel::PublishJobClaim> claim = cancel::PublishJobClaim::take(job_id_);
      if (!claim) return;
      cancel::PublishCancelInputs inputs{app_,        access_, std::move(*claim), job_id_, version_id_, time_,
                                         follow_publish_job(app_, access_, time_)};
      (void)app_.runtime().spawn(cancel::cancel_publish_job_remote(std::move(inputs)));
    } catch (...) {
      // A teardown cannot report anything; the record stays for a later discard.
    }
  }
  void disarm() noexcept { armed_ = false; }

 private:
  shell::AppHandle app_;
  PublisherAccess access_;
  std::string job_id_;
  std::int64_t version_id_;
  StepTime time_;
  bool armed_ = true;
};

struct JobTaskInputs {
  PublishJobArgs args;
  std::string group;
  tasks::SharedTaskHandle upload;
  tasks::SharedTaskHandle commit;
  tasks::SharedTaskHandle processing;
  std::uint32_t commit_task_id = 0;
  RunningRegistration registration;
};

struct StepsEnd {
  enum class Kind { Success, Handled, Failed };
  Kind kind = Kind::Failed;
  std::string error;
};

StepsEnd failed(std::string text) { return StepsEnd{StepsEnd::Kind::Failed, std::move(text)}; }

void mark(const tasks::SharedTaskHandle& task, auto&& change) {
  if (task) task->write(change);
}
void mark_failed(const tasks::SharedTaskHandle& task, const std::string& text) {
  mark(task, [&text](tasks::PTaskHandle& handle) { handle.mark_failed(text); });
}
void mark_started(const tasks::SharedTaskHandle& task) {
  mark(task, [](tasks::PTaskHandle& handle) { handle.mark_started(); });
}
void cancel_unfinished(const tasks::SharedTaskHandle& task) {
  if (!task) return;
  const tasks::PTaskStatus status = task->status();
  if (status == tasks::PTaskStatus::Waiting || status == tasks::PTaskStatus::Stopped ||
      status == tasks::PTaskStatus::InProgress) {
    task->write([](tasks::PTaskHandle& handle) { handle.mark_cancelled(); });
  }
}

boost::asio::awaitable<utils::Result<void, std::string>> save_record(const record::JobRecord& job, fs::path dir) {
  auto work = [job, dir]() -> utils::Result<void, utils::OlvexError> { return record::save_publish_record(job, dir); };
  auto saved = co_await runtime::run_blocking(std::move(work));
  if (!saved) co_return utils::fail(std::move(saved).error().message);
  co_return utils::ok;
}

// A save whose failure only the log hears of: the job ends either way.
boost::asio::awaitable<void> save_record_or_warn(const record::JobRecord& job, fs::path dir) {
  auto saved = co_await save_record(job, std::move(dir));
  if (!saved) OLVEX_LOG_WARN(kJobLogTarget, "Modpack publish {} could not save its record: {}", job.id, saved.error());
}

// What the pack check left: the pack at its path, or one built again at the written pack path,
// whose flush is still to come.
enum class PackOnDisk { Named, Rebuilt };

// The pack on disk made to be the recorded one: trusted when the verified-file memory holds it
// with its present size and time, read through otherwise, built again from the record's objects
// when it is missing or of another size, the same way the publish command builds it (written in
// the work folder, named once flushed). A flush a run before started is waited for first: the
// pack it names is the one to check. Blocking.
utils::Result<PackOnDisk, utils::OlvexError> ensure_recorded_pack(const record::JobRecord& job,
                                                                  const record::PublishJobPaths& paths) {
  const fs::path& pack_path = paths.pack;
  wait_for_pack_flush(pack_path);
  const record::RecordedPack& recorded = *job.pack;
  const std::optional<manifest::VerifiedFile> now = manifest::file_as_it_is(pack_path);
  if (!now || now->size != recorded.size) {
    OLVEX_CHECK(pack::rebuild_publish_pack(job.objects, record::written_pack_path(paths), pack_path, recorded));
    return PackOnDisk::Rebuilt;
  }
  if (manifest::remembered_verified_file(pack_path.string()) == now) return PackOnDisk::Named;
  OLVEX_CHECK(pack::verify_publish_pack(pack_path, recorded.sha1));
  // As it was when the check began: a change during the check leaves it to be read again.
  manifest::remember_verified_file(pack_path.string(), now->size, now->last_write);
  return PackOnDisk::Named;
}

struct StepContext {
  JobTaskInputs& in;
  record::JobRecord& job;
  PublishJobGuard& guard;
  fs::path records_dir;
  ChannelRoad road;
  std::function<bool()> group_stopped;
};

// The wait for platform processing and, once the version is published, the local finish.
boost::asio::awaitable<StepsEnd> follow_processing(StepContext& step) {
  record::JobRecord& job = step.job;
  const StepTime time = step.in.args.time;
  const runtime::TimePoint wait_start = time.clock->now();
  ProcessingEnd end = co_await watch_platform_processing(step.road, job, step.group_stopped, time);
  if (end.kind == ProcessingEnd::Kind::GaveUp) {
    mark_failed(step.in.processing, end.reason);
    job.phase = record::JobPhase::Processing;
    job.error = end.reason;
    co_await save_record_or_warn(job, step.records_dir);
    co_return StepsEnd{StepsEnd::Kind::Handled, {}};
  }
  if (end.kind == ProcessingEnd::Kind::Failed) {
    mark_failed(step.in.processing, end.reason);
    job.phase = record::JobPhase::Failed;
    job.error = end.reason;
    co_await save_record_or_warn(job, step.records_dir);
    emit_publish_finished(step.in.args.app, step.in.group, job, std::nullopt, end.reason);
    co_return StepsEnd{StepsEnd::Kind::Handled, {}};
  }
  const runtime::TimePoint finish_start = time.clock->now();
  const finish::PublishFinish finished = co_await finish::finish_published_version(step.in.args.app, job, end.answer);
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} finished locally in {}s", job.id,
                 two_decimals(time.clock->now() - finish_start));
  co_await record::remove_publish_job_files_on_pool(step.records_dir, job.id);
  complete_upload_task(step.in.processing);
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} platform processing completed in {}s", job.id,
                 two_decimals(time.clock->now() - wait_start));
  emit_publish_finished(step.in.args.app, step.in.group, job,
                        PublishOutcome{job.version_id, job.skipped, finished.adoption, finished.locally_deleted},
                        std::nullopt);
  co_return StepsEnd{StepsEnd::Kind::Success, {}};
}

boost::asio::awaitable<StepsEnd> run_publish_remote_steps(StepContext& step) {
  record::JobRecord& job = step.job;
  JobTaskInputs& in = step.in;
  const StepTime time = in.args.time;
  const runtime::TimePoint job_start = time.clock->now();
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} started for version {}", job.id, job.version_id);

  auto initial = co_await read_initial_status(step.road, job);
  if (!initial) co_return failed(std::move(initial).error());
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} initial status: {} after {}s", job.id, *initial,
                 two_decimals(time.clock->now() - job_start));
  const bool accepted = *initial == "processing" || *initial == "published";

  if (accepted) {
    // A pack-less job's task was completed when the card was made.
    if (in.upload->status() != tasks::PTaskStatus::Completed) complete_upload_task(in.upload);
  } else {
    std::optional<PendingPack> pending;
    if (job.upload) {
      if (!job.pack) {
        mark_failed(in.upload, std::string(kNoPack));
        co_return failed(std::string(kNoPack));
      }
      auto paths = record::publish_job_paths(step.records_dir, job.id);
      if (!paths) {
        mark_failed(in.upload, paths.error().message);
        co_return failed(std::move(paths).error().message);
      }
      // A pack the publish command has just written needs no check; it is read where it was
      // written.
      pending = std::move(in.args.pending_pack);
      if (!pending) {
        auto check = [job, paths = *paths] { return ensure_recorded_pack(job, paths); };
        auto checked = co_await runtime::run_blocking(std::move(check));
        if (!checked) {
          mark_failed(in.upload, checked.error().message);
          co_return failed(std::move(checked).error().message);
        }
        if (*checked == PackOnDisk::Rebuilt) pending = PendingPack::start(in.args.app, *paths);
      }
      UploadJob upload{
          .road = step.road,
          .pack_path = paths->pack,
          .read_from = pending ? pending->written() : fs::path(),
          .starting_concurrency = in.args.upload_concurrency,
          .upload_task = in.upload,
          .group_stopped = step.group_stopped,
          .clock = time.clock,
          .sleeper = time.sleeper,
          .tick_sleeper = in.args.tick_sleeper,
      };
      const fs::path dir = step.records_dir;
      SaveRecord save = [dir](const record::JobRecord& saved) { return save_record(saved, dir); };
      // The upload marks its task failed itself.
      auto uploaded = co_await upload_pack(upload, job, std::move(save));
      if (!uploaded) co_return failed(std::move(uploaded).error());
    } else if (in.upload->status() != tasks::PTaskStatus::Completed) {
      // A session-less job has nothing to send: the service holds every file already.
      complete_upload_task(in.upload);
    }

    mark_started(in.commit);
    // The pack's flush ran beside the upload; a disk that failed it fails the commit, which is
    // not sent for a pack that a resume may need and the disk may not hold.
    if (pending) {
      const runtime::TimePoint wait_start = time.clock->now();
      if (auto settled = co_await std::move(*pending).settled(); !settled) {
        mark_failed(in.commit, settled.error());
        co_return failed(std::move(settled).error());
      }
      OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} pack on the disk after {}s more", job.id,
                     two_decimals(time.clock->now() - wait_start));
    }
    job.phase = record::JobPhase::Processing;
    job.error.reset();
    if (auto saved = co_await save_record(job, step.records_dir); !saved) co_return failed(std::move(saved).error());
    auto committed = co_await commit_version(step.road, job, time);
    if (!committed) {
      mark_failed(in.commit, committed.error());
      co_return failed(std::move(committed).error());
    }
  }

  // The hand-over: from here on the version is the platform's to process, and a teardown no
  // longer withdraws it.
  complete_upload_task(in.commit);
  job.phase = record::JobPhase::Processing;
  job.error.reset();
  if (auto saved = co_await save_record(job, step.records_dir); !saved) co_return failed(std::move(saved).error());
  step.guard.disarm();
  mark_started(in.processing);
  OLVEX_LOG_INFO(kJobLogTarget, "Modpack publish {} submitted in {}s; platform processing runs on the task card",
                 job.id, two_decimals(time.clock->now() - job_start));
  co_return co_await follow_processing(step);
}

boost::asio::awaitable<void> publish_job_task(JobTaskInputs in, StartSignalReceiver start) {
  if (!co_await start.wait()) co_return;
  shell::AppHandle app = in.args.app;
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  record::JobRecord job = in.args.record;
  PublishJobGuard guard(app, in.args.access, job.id, job.version_id, in.args.time);

  StepsEnd end;
  auto dir = record::publish_records_dir(app);
  if (!dir) {
    end = failed(std::move(dir).error().message);
  } else {
    StepContext step{in,
                     job,
                     guard,
                     *dir,
                     ChannelRoad{app, in.args.access, in.args.client},
                     [&monitor, group = in.group] { return tasks::is_group_stopped(monitor, group); }};
    end = co_await run_publish_remote_steps(step);
  }
  guard.disarm();

  if (end.kind != StepsEnd::Kind::Success) {
    for (const auto* task : {&in.upload, &in.commit, &in.processing}) cancel_unfinished(*task);
  }
  if (end.kind == StepsEnd::Kind::Failed) {
    job.phase = record::JobPhase::Failed;
    job.error = end.error;
    if (dir) {
      co_await save_record_or_warn(job, *dir);
    } else {
      OLVEX_LOG_WARN(kJobLogTarget, "Modpack publish {} could not save its record: {}", job.id, end.error);
    }
    emit_publish_finished(app, in.group, job, std::nullopt, end.error);
  }
  tasks::refresh_task_group(monitor, in.group, in.commit_task_id, end.kind == StepsEnd::Kind::Success);
  in.registration.release();
}

}  // namespace

std::string publish_job_label(const record::JobRecord& record) {
  std::string_view name = record.project_name ? utils::trim_unicode_white_space(*record.project_name) : "";
  const std::string base = name.empty() ? record.project_slug : std::string(name);
  const std::string replaced = tasks::replace_chars_with_space(base, U"\n\r?@");
  return std::string(utils::trim_unicode_white_space(replaced));
}

std::string publish_group_name(const record::JobRecord& record, std::uint64_t unix_ms) {
  return std::string(kPublishGroupPrefix) + publish_job_label(record) + " " + record.version_number + "@" +
         std::to_string(unix_ms);
}

void complete_upload_task(const tasks::SharedTaskHandle& task) { modpack_update::complete_task_stream(task); }

utils::Result<std::string, std::string> run_publish_job(PublishJobArgs args) {
  if (!record::register_running_publish_job(args.record.id)) return utils::fail(std::string(kJobAlreadyRunning));
  RunningRegistration registration(args.record.id);
  tasks::TaskMonitor& monitor = args.app.state<tasks::TaskMonitor>();
  const std::string group = publish_group_name(args.record, monitor.host()->unix_time_ms());

  const bool has_pack = args.record.pack.has_value();
  tasks::SharedTaskHandle upload = tasks::create_upload_task_handle(
      monitor.host(), monitor.draw_task_id(), group,
      std::string(has_pack ? kPackUploadTaskName : kNothingToUploadTaskName),
      has_pack ? static_cast<std::int64_t>(args.record.pack->size) : 1);
  if (!has_pack) complete_upload_task(upload);
  tasks::SharedTaskHandle commit = tasks::create_upload_task_handle(
      monitor.host(), monitor.draw_task_id(), group, std::string(kCommitTaskPrefix) + args.record.version_number, 1);
  tasks::SharedTaskHandle processing = tasks::create_upload_task_handle(
      monitor.host(), monitor.draw_task_id(), group, std::string(kProcessingTaskName), 0);
  tasks::register_task_group(monitor, group, {upload, commit, processing}, std::nullopt);
  const std::uint32_t commit_id = commit->read([](const tasks::PTaskHandle& task) { return task.desc.task_id; });

  shell::AppHandle app = args.app;
  auto signal = modpack_update::make_start_signal();
  JobTaskInputs inputs{std::move(args),  group, std::move(upload), std::move(commit), std::move(processing),
                       commit_id,        std::move(registration)};
  runtime::JoinHandle<void> task = app.runtime().spawn(publish_job_task(std::move(inputs), std::move(signal.second)));
  // The task waits for this, so that the monitor holds its handle before the task can end.
  tasks::store_task_join_handle(monitor, commit_id, task.abort_handle());
  signal.first.send();
  return group;
}

std::function<void(record::JobRecord)> follow_publish_job(shell::AppHandle app, PublisherAccess access, StepTime time) {
  return [app = std::move(app), access = std::move(access), time](record::JobRecord record) {
    auto client = publish_transfer_client(app);
    if (!client) {
      OLVEX_LOG_WARN(kJobLogTarget, "Modpack publish {} could not start again: {}", record.id, client.error().message);
      return;
    }
    // A refusal means the job runs again already, which is what is wanted.
    (void)run_publish_job(PublishJobArgs{.upload_concurrency = std::nullopt,
                                         .app = app,
                                         .access = access,
                                         .record = std::move(record),
                                         .client = std::move(client).value(),
                                         .time = time});
  };
}

}  // namespace olvex::instance::modpack_publish::job
