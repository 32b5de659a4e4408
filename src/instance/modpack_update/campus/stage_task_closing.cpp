/*
 * Closes a job's stage tasks through their shared handles, each change made inside the handle's
 * `write`. finish_stage_tasks chooses the path: it completes every stage, or hands the message to
 * fail_active_stage_task, which marks at most one stage.
 */
#include "instance/modpack_update/campus/stage_task_closing.hpp"

#include <vector>

namespace olvex::instance::modpack_update {

void complete_task_stream(const tasks::SharedTaskHandle& handle) {
  if (!handle) return;
  handle->write([](tasks::PTaskHandle& task) {
    task.desc.current = task.desc.total;
    task.mark_completed();
  });
}

void fail_active_stage_task(const tasks::ModpackTaskHandles& handles, const std::string& message) {
  const std::vector<tasks::SharedTaskHandle> stages = handles.in_order();
  tasks::SharedTaskHandle picked;
  for (const auto& stage : stages) {
    if (stage && stage->status() == tasks::PTaskStatus::InProgress) {
      picked = stage;
      break;
    }
  }
  // Reached when the job failed between stages: with the first stage Completed and the others not
  // yet started, the second is picked. Null handles are skipped in both passes.
  if (!picked) {
    for (const auto& stage : stages) {
      if (stage && stage->status() != tasks::PTaskStatus::Completed) {
        picked = stage;
        break;
      }
    }
  }
  if (!picked) return;
  picked->write([&message](tasks::PTaskHandle& task) { task.mark_failed(message); });
}

void finish_stage_tasks(const tasks::ModpackTaskHandles& handles, const std::optional<std::string>& error) {
  // Presence decides, not content: an empty message still counts as a failure.
  if (error) {
    fail_active_stage_task(handles, *error);
    return;
  }
  for (const auto& stage : handles.in_order()) complete_task_stream(stage);
}

}  // namespace olvex::instance::modpack_update
