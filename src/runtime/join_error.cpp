/*
 * Words a JoinError by choosing between two shared task texts.
 */
#include "runtime/join_error.hpp"

#include "utils/task_errors.hpp"

namespace olvex::runtime {

std::string olvex_message(const JoinError& error) {
  // A cancelled error drops panic_message; a panicked one passes it on, even when empty.
  const auto texts = error.is_cancelled() ? utils::TaskJoinError::cancelled(error.task_id)
                                          : utils::TaskJoinError::panicked(error.task_id, error.panic_message);
  return texts.to_string();
}

}  // namespace olvex::runtime
