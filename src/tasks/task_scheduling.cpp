#include "tasks/task_scheduling.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "tasks/file_name.hpp"
#include "tasks/task_events.hpp"
#include "utils/logging/logger.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kLogTarget = "app_lib::tasks::monitor";

struct PreparedTask {
  std::uint32_t id;
  DeferredDownload download;
};

TaskRun task_monitor_task_closure(SharedTaskHandle handle, DownloadOperation operation) {
  if (handle->status() == PTaskStatus::Cancelled) co_return;
  utils::Result<void, std::string> outcome = co_await std::move(operation);
  if (!outcome) {
    std::string reason = std::move(outcome).error();
    OLVEX_LOG_ERROR(kLogTarget, "Task failed: {}", utils::debug_form(utils::OlvexError(reason)));
    handle->write([&](PTaskHandle& h) { h.mark_failed(std::move(reason)); });
  }
}

}  // namespace

std::string final_group_name(std::string_view name, bool with_timestamp, std::uint64_t unix_time_ms) {
  std::string out(name);
  if (with_timestamp) {
    out += '@';
    out += std::to_string(unix_time_ms);
  }
  return out;
}

TaskRunMaker task_monitor_task_maker(DeferredDownload download) {
  return [handle = std::move(download.handle), operation = std::move(download.operation)] {
    return task_monitor_task_closure(handle, operation());
  };
}

utils::Result<PGroupDesc, std::string> schedule_task_group(TaskMonitor& monitor, std::string_view name,
                                                           std::vector<PTaskParam> params, bool with_timestamp) {
  const std::string group = final_group_name(name, with_timestamp, with_timestamp ? monitor.host()->unix_time_ms() : 0);
  std::vector<PreparedTask> prepared;
  prepared.reserve(params.size());
  const DownloadCacheFolder cache = download_cache_folder(*monitor.host());
  for (PTaskParam& param : params) {
    const std::uint32_t id = monitor.draw_task_id();
    DownloadParam* download = param.download();
    if (download == nullptr) return utils::fail(std::string(kUploadNotSchedulable));
    if (!download->filename()) download->set_filename(file_name_or_stem(download->dest().native(), true));
    PDownloadTask task = create_download_task_handle(monitor.host(), cache, id, group, std::move(*download));
    DeferredDownload run = monitor.runner().defer_download_task(std::move(task), monitor.speed_limiter);
    prepared.push_back(PreparedTask{id, std::move(run)});
  }

  PGroupDesc answer{group, {}, PGroupStatus::Started};
  answer.task_descs.reserve(prepared.size());
  TaskGroup registered;
  for (const PreparedTask& task : prepared) {
    task.download.handle->write([](PTaskHandle& h) { h.desc.status = PTaskStatus::Waiting; });
  }
  {
    // Every task is in the table before the first of their Created events goes out, in one
    // hold of the table's lock rather than one a task.
    std::unique_lock lock(monitor.tasks.mutex);
    for (const PreparedTask& task : prepared) monitor.tasks.tasks.insert_or_assign(task.id, task.download.handle);
  }
  for (const PreparedTask& task : prepared) {
    task.download.handle->read([&](const PTaskHandle& h) {
      answer.task_descs.push_back(h.desc);
      (void)emit_created(*monitor.host(), answer.task_descs.back());
    });
    registered.tasks.emplace(task.id, task.download.handle);
  }
  {
    std::unique_lock lock(monitor.groups->mutex);
    monitor.groups->groups.insert_or_assign(group, std::move(registered));
  }
  (void)emit_group_event(*monitor.host(), group, PGroupStatus::Started);
  for (PreparedTask& task : prepared) {
    TaskRunMaker run = task_monitor_task_maker(std::move(task.download));
    monitor.queue->send(QueuedTaskRun{group, std::move(run), task.id});
  }
  return answer;
}

boost::asio::awaitable<utils::Result<PGroupDesc, std::string>> schedule_progressive_task_group_fn(
    TaskMonitor& monitor, std::string name, std::vector<PTaskParam> params, bool with_timestamp) {
  co_return schedule_task_group(monitor, name, std::move(params), with_timestamp);
}

}  // namespace olvex::tasks
