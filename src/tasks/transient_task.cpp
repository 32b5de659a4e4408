#include "tasks/transient_task.hpp"

#include "utils/codec/record.hpp"

namespace olvex::tasks {

OLVEX_RECORD_DEFINE(THandle, "THandle", Lenient, field("task_id", &THandle::task_id, Defaulted),
                    field("task_group", &THandle::task_group, Optional),
                    field("task_type", &THandle::task_type, Required), field("state", &THandle::state, Required));

OLVEX_RECORD_DEFINE(TransientTaskUpdate, "TransientTaskUpdate", Lenient,
                    field("id", &TransientTaskUpdate::id, Required),
                    field("task_group", &TransientTaskUpdate::task_group, Optional),
                    field("state", &TransientTaskUpdate::state, Required));

std::string transient_event_name(std::uint32_t id, const std::optional<std::string>& group) {
  return group ? *group : "task-" + std::to_string(id);
}

}  // namespace olvex::tasks
