#include "runtime/join_error.hpp"

#include "runtime/debug_quote.hpp"

namespace olvex::runtime {

std::string olvex_message(const JoinError& error) {
  std::string text = "task " + std::to_string(error.task_id);
  if (error.is_cancelled()) return text + " was cancelled";
  text += " panicked";
  if (error.panic_message) text += " with message " + debug_quoted(*error.panic_message);
  return text;
}

}  // namespace olvex::runtime
