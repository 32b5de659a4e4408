#pragma once
// The one entry to a publish job, whoever starts it (the publish command, a resume, the start-up
// recovery, a cancellation that learns the platform kept the version): a job runs at most once at
// a time, shows as one task card of three upload tasks (the pack upload, the commit, the
// platform's processing) and runs as a runtime task of its own.
//
// The job task runs the steps from the top every time, so a job cut off anywhere resumes where
// the service stands: the version's status first (a version already processing or published
// skips the upload and the commit), the pack checked or rebuilt, only the parts the session
// lacks uploaded, the commit, the hand-over to the wait for platform processing, and the local
// finish. A failure is saved in the record ("failed" with its text) and told to the pages with
// "modpack-publish:finished"; a success removes the job's files.
//
// Until the hand-over a guard stands armed: the job task torn down before it (the user cancelled
// the card) withdraws the version from the service in the background, unless some party holds a
// claim on the job at that moment. After the hand-over a teardown sends nothing: the record stays
// in phase "processing" and the job is resumed later.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instance/modpack_publish/job/pending_pack.hpp"
#include "instance/modpack_publish/job/version_steps.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/service_client.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_publish::job {

// "This publish job is already in progress."
inline constexpr std::string_view kJobAlreadyRunning = "这个发布任务已在进行中";
inline constexpr std::string_view kPublishGroupPrefix = "modpack-publish?";
// The pack upload task's names: with a pack, and without ("the platform has every file already,
// nothing to upload").
inline constexpr std::string_view kPackUploadTaskName = "增量包";
inline constexpr std::string_view kNothingToUploadTaskName = "平台已有全部文件，无需上传";
inline constexpr std::string_view kCommitTaskPrefix = "提交版本 ";
inline constexpr std::string_view kProcessingTaskName = "平台处理";

struct PublishJobArgs {
  // The publish command's concurrency; none when a job is resumed, recovered or restarted.
  std::optional<std::uint64_t> upload_concurrency;
  shell::AppHandle app;
  PublisherAccess access;
  // Saved by the caller already.
  record::JobRecord record;
  // The transfer client of the job.
  tasks::net::HttpClient client;
  StepTime time{};
  // The upload's one-second progress tick; none: `time`'s sleeper.
  runtime::Sleeper* tick_sleeper = nullptr;
  // The pack the publish command has just written, its flush still running; none otherwise.
  std::optional<PendingPack> pending_pack = std::nullopt;
};

// The record's project name trimmed, or its slug when that is null or blank; line feeds,
// carriage returns, "?" and "@" become spaces, and the result is trimmed again.
std::string publish_job_label(const record::JobRecord& record);
// "modpack-publish?{label} {versionNumber}@{unix_ms}".
std::string publish_group_name(const record::JobRecord& record, std::uint64_t unix_ms);

// Sets the task's current value to its total and marks it completed (saved, event sent).
void complete_upload_task(const tasks::SharedTaskHandle& task);

// The task group's name once the job task is spawned; kJobAlreadyRunning, with nothing
// created, when the job runs already. Needs the task monitor in the managed state.
utils::Result<std::string, std::string> run_publish_job(PublishJobArgs args);

// What a cancellation runs to follow a version the platform kept to its end: the job again on its
// saved record, with a new transfer client (a client that cannot be built is logged).
std::function<void(record::JobRecord)> follow_publish_job(shell::AppHandle app, PublisherAccess access, StepTime time);

}  // namespace olvex::instance::modpack_publish::job
