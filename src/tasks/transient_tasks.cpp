#include "tasks/transient_tasks.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "utils/codec/api.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kLogTarget = "app_lib::tasks::monitor";

void emit_logged(TaskHost& host, const THandle& task) {
  auto sent = emit_transient_task_update(host, task.task_id, task.task_group, task.state);
  if (!sent) OLVEX_LOG_WARN(kLogTarget, "Failed to send the state of transient task {}: {}", task.task_id, sent.error());
}

}  // namespace

utils::Result<void, std::string> emit_transient_task_update(TaskHost& host, std::uint32_t id,
                                                            const std::optional<std::string>& group,
                                                            const std::string& state) {
  auto payload = codec::encode_value(TransientTaskUpdate{id, group, state});
  if (!payload) return utils::fail(payload.error().to_string());
  return host.emit_to_main(transient_event_name(id, group), std::move(payload).value());
}

void create_transient_task(TaskMonitor& monitor, THandle desc) {
  desc.task_id = monitor.draw_task_id();
  emit_logged(*monitor.host(), desc);
  std::unique_lock lock(monitor.transient_tasks.mutex);
  const std::uint32_t id = desc.task_id;
  monitor.transient_tasks.tasks.insert_or_assign(id, std::move(desc));
}

std::optional<THandle> get_transient_task(TaskMonitor& monitor, std::uint32_t task_id) {
  std::shared_lock lock(monitor.transient_tasks.mutex);
  auto it = monitor.transient_tasks.tasks.find(task_id);
  if (it == monitor.transient_tasks.tasks.end()) return std::nullopt;
  return it->second;
}

void set_transient_task_state(TaskMonitor& monitor, std::uint32_t task_id, std::string state) {
  std::unique_lock lock(monitor.transient_tasks.mutex);
  auto it = monitor.transient_tasks.tasks.find(task_id);
  if (it == monitor.transient_tasks.tasks.end()) return;
  it->second.state = std::move(state);
  emit_logged(*monitor.host(), it->second);
}

void cancel_transient_task(TaskMonitor& monitor, std::uint32_t task_id) {
  std::unique_lock lock(monitor.transient_tasks.mutex);
  monitor.transient_tasks.tasks.erase(task_id);
}

}  // namespace olvex::tasks
