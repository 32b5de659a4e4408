#include "tasks/monitor_loop.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/destination_guard.hpp"
#include "tasks/group_completion.hpp"
#include "tasks/secret_headers.hpp"
#include "tasks/task_events.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kLogTarget = "app_lib::tasks::monitor";
constexpr auto kStoppedGroupPoll = std::chrono::seconds(1);

struct FoundDescriptor {
  std::uint32_t id;
  std::filesystem::path path;
};

std::vector<FoundDescriptor> find_descriptors(const std::filesystem::path& dir) {
  std::vector<FoundDescriptor> found;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  if (error) return found;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (!is_descriptor_file_name(name)) continue;
    if (!it->is_regular_file(error)) continue;
    const auto id = static_cast<std::uint32_t>(std::stoull(name.substr(5, name.size() - 10)));
    found.push_back({id, it->path()});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return found;
}

void register_reloaded(TaskMonitor& monitor, PDesc desc, DownloadParam param) {
  const std::uint32_t id = desc.task_id;
  PDownloadTask task =
      create_download_task_handle(monitor.host(), id, desc.task_group, without_masked_headers(std::move(param)));
  task.handle.desc.total = desc.total;
  task.handle.desc.current = desc.current;
  task.handle.desc.status = PTaskStatus::Waiting;
  task.handle.reporter.reported_total = desc.total;
  DeferredDownload run = monitor.runner().defer_download_task(std::move(task), monitor.speed_limiter);
  run.handle->write([](PTaskHandle& h) { h.desc.status = PTaskStatus::Waiting; });
  {
    std::unique_lock lock(monitor.tasks.mutex);
    monitor.tasks.tasks.insert_or_assign(id, run.handle);
  }
  if (desc.task_group) {
    std::unique_lock lock(monitor.groups->mutex);
    auto [it, inserted] = monitor.groups->groups.try_emplace(*desc.task_group);
    it->second.tasks.insert_or_assign(id, run.handle);
  }
  run.handle->read([&](const PTaskHandle& h) {
    (void)emit_task_event(*monitor.host(), id, h.desc.task_group, PTaskEvent{CreatedEvent{h.desc}});
  });
  TaskRunMaker wrapped = task_monitor_task_maker(std::move(run));
  if (desc.task_group) (void)emit_group_event(*monitor.host(), *desc.task_group, PGroupStatus::Started);
  monitor.queue->send(QueuedTaskRun{desc.task_group, std::move(wrapped), id});
}

bool group_is_stopped(GroupMap& groups, const std::string& name) {
  std::shared_lock lock(groups.mutex);
  auto it = groups.groups.find(name);
  return it != groups.groups.end() && it->second.status == PGroupStatus::Stopped;
}

}  // namespace

std::size_t reload_task_descriptors(TaskMonitor& monitor) {
  auto settings = monitor.host()->settings();
  if (!settings || settings->download_cache_dir.empty()) return 0;
  std::size_t queued = 0;
  PageDestinationCheck allowed_destination(*settings);
  for (const FoundDescriptor& found : find_descriptors(settings->download_cache_dir)) {
    monitor.reserve_task_ids_through(found.id);
    auto desc = read_task_descriptor(found.path);
    if (!desc) {
      OLVEX_LOG_INFO(kLogTarget, "Failed to load task descriptor: {}", found.path.string());
      continue;
    }
    monitor.reserve_task_ids_through(desc->task_id);
    DownloadParam* download = desc->payload.download();
    if (download == nullptr || !is_active(desc->status)) continue;
    // Anyone who could write into the cache folder could have planted this file: its
    // destination passes the guard a page's request passes, or the task stays out.
    if (auto allowed = allowed_destination(download->dest().native()); !allowed) {
      OLVEX_LOG_INFO(kLogTarget, "Task descriptor {} left out: {}", found.path.string(), allowed.error());
      continue;
    }
    DownloadParam param = std::move(*download);
    register_reloaded(monitor, std::move(desc).value(), std::move(param));
    ++queued;
  }
  return queued;
}

boost::asio::awaitable<void> report_task_result(std::shared_ptr<GroupMap> groups,
                                                std::shared_ptr<JoinHandleMap> join_handles,
                                                std::shared_ptr<TaskHost> host, std::optional<std::string> group,
                                                TaskRun run, std::uint32_t task_id, runtime::SemaphorePermit permit,
                                                std::shared_ptr<bool> finished, std::shared_ptr<DownloadRunner> runner) {
  // The run takes its first steps (its request made and sent) on whichever worker is free, not
  // inside the monitor loop that started it: there they held the loop some 50 us per run, and
  // a permit freed meanwhile waited for it. With 8 at once, the loop was busy for most of a
  // group and on average only 6 of its 8 permits were in use.
  co_await boost::asio::post(boost::asio::use_awaitable);
  if (group) {
    while (group_is_stopped(*groups, *group)) co_await host->sleeper().sleep(kStoppedGroupPoll);
  }
  co_await std::move(run);
  if (group) {
    bool last = false;
    {
      std::unique_lock lock(groups->mutex);
      auto it = groups->groups.find(*group);
      last = it != groups->groups.end() && it->second.tasks.erase(task_id) > 0 && it->second.tasks.empty();
    }
    if (last && runner) {
      // Nothing is held while the files go to disk.
      auto synced = co_await runner->sync_finished_files();
      if (!synced) OLVEX_LOG_WARN(kLogTarget, "Files of task group {} not flushed to disk: {}", *group, synced.error());
    }
    bool completed = false;
    if (last) {
      std::unique_lock lock(groups->mutex);
      auto it = groups->groups.find(*group);
      // A task added meanwhile (a reload into the same group) completes it later instead.
      if (it != groups->groups.end() && it->second.tasks.empty()) {
        it->second.status = PGroupStatus::Completed;
        (void)emit_group_event(*host, *group, PGroupStatus::Completed);
        completed = true;
      }
    }
    if (completed && has_group_completion_action(*group)) {
      if (auto settings = host->settings()) {
        auto job = [name = *group, settings = std::move(settings).value()] { run_group_completion_actions(name, settings); };
        (void)co_await runtime::spawn_blocking(std::move(job));
      }
    }
  }
  {
    std::lock_guard lock(join_handles->mutex);
    *finished = true;
    join_handles->handles.erase(task_id);
  }
  // The run ends here: the monitor loop waiting for this permit goes on on this thread.
  permit.release_as_continuation();
}

boost::asio::awaitable<void> dispatch_next_run(TaskMonitor& monitor) {
  QueuedTaskRun queued = co_await monitor.queue->receive();
  // Every producer registers a task before queueing its run; a run whose task is gone has
  // nothing left to report to.
  SharedTaskHandle handle = monitor.tasks.find(queued.task_id);
  if (!handle || handle->status() == PTaskStatus::Cancelled) co_return;
  if (queued.group && group_is_stopped(*monitor.groups, *queued.group)) {
    std::lock_guard lock(monitor.parked->mutex);
    monitor.parked->runs.push_back(std::move(queued));
    co_return;
  }
  auto permit = co_await monitor.download_semaphore->acquire();
  if (!permit) {
    OLVEX_LOG_WARN(kLogTarget, "Task {} not started: {}", queued.task_id, olvex_message(permit.error()));
    co_return;
  }
  // The run may get as far as its end before spawn() returns (another worker takes it up at
  // once); then it has already been and gone, and there is no entry to record.
  auto finished = std::make_shared<bool>(false);
  auto started = monitor.runtime().spawn(report_task_result(monitor.groups, monitor.join_handles, monitor.host(),
                                                            std::move(queued.group), queued.make_run(),
                                                            queued.task_id, std::move(permit).value(), finished,
                                                            monitor.shared_runner()));
  std::lock_guard lock(monitor.join_handles->mutex);
  if (!*finished) monitor.join_handles->handles.insert_or_assign(queued.task_id, started.abort_handle());
}

boost::asio::awaitable<void> task_monitor_loop(TaskMonitor& monitor) {
  reload_task_descriptors(monitor);
  for (;;) co_await dispatch_next_run(monitor);
}

}  // namespace olvex::tasks
