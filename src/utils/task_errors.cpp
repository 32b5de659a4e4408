#include "utils/task_errors.hpp"

#include "utils/debug_quote.hpp"

namespace olvex::utils {

IoError background_task_failed() {
  return IoError::custom(IoErrorKind::Other, std::string(kBackgroundTaskFailedMessage));
}

TaskJoinError TaskJoinError::cancelled(std::uint64_t task_id) {
  return TaskJoinError{task_id, Kind::Cancelled, std::nullopt};
}

TaskJoinError TaskJoinError::panicked(std::uint64_t task_id, std::optional<std::string> message) {
  return TaskJoinError{task_id, Kind::Panicked, std::move(message)};
}

std::string TaskJoinError::to_string() const {
  std::string out = "task " + std::to_string(task_id);
  if (kind == Kind::Cancelled) {
    out.append(" was cancelled");
  } else if (panic_message) {
    out.append(" panicked with message ");
    append_debug_quoted(out, *panic_message);
  } else {
    out.append(" panicked");
  }
  return out;
}

}  // namespace olvex::utils
