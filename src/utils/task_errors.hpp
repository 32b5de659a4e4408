#pragma once
// The failures of background work that commands pass on: a task whose join failed, a lock
// whose previous holder failed while holding it, and a blocking job that could not be
// joined (an I/O error of kind Other).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/io_error.hpp"

namespace olvex::utils {

inline constexpr std::string_view kPoisonedLockMessage = "poisoned lock: another task failed inside";
inline constexpr std::string_view kBackgroundTaskFailedMessage = "background task failed";

// The lock of some shared state is poisoned. Converts to "poisoned lock: another task failed
// inside"; whoever reports it releases the lock first.
struct PoisonedLock {
  friend bool operator==(const PoisonedLock&, const PoisonedLock&) = default;
};
inline std::string olvex_message(const PoisonedLock&) { return std::string(kPoisonedLockMessage); }

// The I/O error of a blocking job that could not be joined.
IoError background_task_failed();

struct TaskJoinError {
  enum class Kind : std::uint8_t { Cancelled, Panicked };

  std::uint64_t task_id = 0;
  Kind kind = Kind::Cancelled;
  // Panicked: the panic's text, when it had one.
  std::optional<std::string> panic_message;

  static TaskJoinError cancelled(std::uint64_t task_id);
  static TaskJoinError panicked(std::uint64_t task_id,
                                std::optional<std::string> message = std::nullopt);

  // "task 7 was cancelled", "task 7 panicked", "task 7 panicked with message \"...\"".
  std::string to_string() const;

  friend bool operator==(const TaskJoinError&, const TaskJoinError&) = default;
};

inline std::string olvex_message(const TaskJoinError& error) { return error.to_string(); }

}  // namespace olvex::utils
