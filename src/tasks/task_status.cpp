#include "tasks/task_status.hpp"

#include "utils/codec/enumeration.hpp"

namespace olvex::tasks {

OLVEX_ENUM_DEFINE(PTaskStatus, variant("Waiting", PTaskStatus::Waiting), variant("Stopped", PTaskStatus::Stopped),
                  variant("Cancelled", PTaskStatus::Cancelled), variant("Completed", PTaskStatus::Completed),
                  variant("InProgress", PTaskStatus::InProgress), variant("Failed", PTaskStatus::Failed));

OLVEX_ENUM_DEFINE(PGroupStatus, variant("Started", PGroupStatus::Started), variant("Stopped", PGroupStatus::Stopped),
                  variant("Failed", PGroupStatus::Failed), variant("Completed", PGroupStatus::Completed),
                  variant("Cancelled", PGroupStatus::Cancelled));

std::string_view status_name(PTaskStatus status) noexcept {
  switch (status) {
    case PTaskStatus::Waiting: return "Waiting";
    case PTaskStatus::Stopped: return "Stopped";
    case PTaskStatus::Cancelled: return "Cancelled";
    case PTaskStatus::Completed: return "Completed";
    case PTaskStatus::InProgress: return "InProgress";
    case PTaskStatus::Failed: return "Failed";
  }
  return "?";
}

}  // namespace olvex::tasks
