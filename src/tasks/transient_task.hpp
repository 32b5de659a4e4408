#pragma once
// A transient task: a small record that the pages create for work they run themselves and want
// to follow by events. The native side keeps it in memory, gives it an id from the monitor's
// counter and never interprets its type or state.

#include <cstdint>
#include <optional>
#include <string>

#include "utils/codec/declare.hpp"

namespace olvex::tasks {

struct THandle {
  // Assigned by the monitor; any id a page sends is ignored.
  std::uint32_t task_id = 0;
  // When present, also the name of the task's event.
  std::optional<std::string> task_group;
  std::string task_type;
  std::string state;

  friend bool operator==(const THandle&, const THandle&) = default;
};
OLVEX_RECORD_DECLARE(THandle)

// The transient task event: {"id":...,"task_group":...,"state":...}.
struct TransientTaskUpdate {
  std::uint32_t id = 0;
  std::optional<std::string> task_group;
  std::string state;

  friend bool operator==(const TransientTaskUpdate&, const TransientTaskUpdate&) = default;
};
OLVEX_RECORD_DECLARE(TransientTaskUpdate)

// The group when there is one, else "task-" and the id.
std::string transient_event_name(std::uint32_t id, const std::optional<std::string>& group);

}  // namespace olvex::tasks
