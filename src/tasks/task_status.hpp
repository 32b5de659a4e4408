#pragma once
// The status of one progressive task and of one task group. Both are written by name wherever
// they appear (descriptor files, task lists, events); no file ever stores their numbers.

#include <cstdint>
#include <string_view>

#include "utils/codec/declare.hpp"

namespace olvex::tasks {

enum class PTaskStatus : std::uint8_t { Waiting, Stopped, Cancelled, Completed, InProgress, Failed };
OLVEX_ENUM_DECLARE(PTaskStatus)

// Waiting and InProgress: the task may still move.
constexpr bool is_active(PTaskStatus status) noexcept {
  return status == PTaskStatus::Waiting || status == PTaskStatus::InProgress;
}
// Cancelled, Completed and Failed: nothing moves the task any more.
constexpr bool is_ended(PTaskStatus status) noexcept {
  return status == PTaskStatus::Cancelled || status == PTaskStatus::Completed || status == PTaskStatus::Failed;
}

std::string_view status_name(PTaskStatus status) noexcept;

// Also the "event" of a group update.
enum class PGroupStatus : std::uint8_t { Started, Stopped, Failed, Completed, Cancelled };
OLVEX_ENUM_DECLARE(PGroupStatus)

// Failed, Completed and Cancelled.
constexpr bool is_finished(PGroupStatus status) noexcept {
  return status == PGroupStatus::Failed || status == PGroupStatus::Completed || status == PGroupStatus::Cancelled;
}

}  // namespace olvex::tasks
