#pragma once
// JoinError: why a task gave no value. A task ends cancelled when it was aborted (through its
// handle, or by the runtime shutting down) before it produced a value, and panicked when an
// exception escaped it. The texts are the ones the launcher reports for a failed background
// task.

#include <cstdint>
#include <optional>
#include <string>

namespace olvex::runtime {

struct JoinError {
  enum class Kind { cancelled, panicked };

  Kind kind = Kind::cancelled;
  std::uint64_t task_id = 0;
  // The escaped exception's what(), when it had one.
  std::optional<std::string> panic_message;

  bool is_cancelled() const noexcept { return kind == Kind::cancelled; }
  bool is_panic() const noexcept { return kind == Kind::panicked; }
  friend bool operator==(const JoinError&, const JoinError&) = default;
};

// "task <id> was cancelled", "task <id> panicked", or
// "task <id> panicked with message <the message, debug-quoted>" (the launcher's shared texts).
std::string olvex_message(const JoinError& error);

}  // namespace olvex::runtime
