#include "tasks/download/attempt_error.hpp"

namespace olvex::tasks::download {

std::string_view retry_action_name(RetryAction action) noexcept {
  switch (action) {
    case RetryAction::Retry:
      return "Retry";
    case RetryAction::NextSource:
      return "NextSource";
    case RetryAction::Abort:
      return "Abort";
  }
  return "Retry";
}

}  // namespace olvex::tasks::download
