#pragma once
// The two events through which the pages follow progressive tasks: "task:progress-update" for
// one task and "task:group-update" for one group, both to the main window only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tasks/task_host.hpp"
#include "tasks/task_records.hpp"
#include "tasks/task_status.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

inline constexpr std::string_view kProgressUpdateEvent = "task:progress-update";
inline constexpr std::string_view kGroupUpdateEvent = "task:group-update";

struct EstimatedTime {
  std::uint64_t secs = 0;
  // Always below one second.
  std::uint32_t nanos = 0;

  friend bool operator==(const EstimatedTime&, const EstimatedTime&) = default;
};
OLVEX_RECORD_DECLARE(EstimatedTime)

struct CreatedEvent {
  PDesc desc;
  friend bool operator==(const CreatedEvent&, const CreatedEvent&) = default;
};
struct StartedEvent {
  std::int64_t total = 0;
  friend bool operator==(const StartedEvent&, const StartedEvent&) = default;
};
struct InProgressEvent {
  // A fraction in steps of 0.01: 0.37 is 37 %.
  double percent = 0;
  std::int64_t current = 0;
  std::optional<EstimatedTime> estimated_time;
  // Amount per second over the last report period.
  double speed = 0;
  friend bool operator==(const InProgressEvent&, const InProgressEvent&) = default;
};
struct CompletedEvent {
  friend bool operator==(const CompletedEvent&, const CompletedEvent&) = default;
};
struct StoppedEvent {
  friend bool operator==(const StoppedEvent&, const StoppedEvent&) = default;
};
struct FailedEvent {
  std::string reason;
  friend bool operator==(const FailedEvent&, const FailedEvent&) = default;
};
struct CancelledEvent {
  friend bool operator==(const CancelledEvent&, const CancelledEvent&) = default;
};
OLVEX_RECORD_DECLARE(CreatedEvent)
OLVEX_RECORD_DECLARE(StartedEvent)
OLVEX_RECORD_DECLARE(InProgressEvent)
OLVEX_RECORD_DECLARE(CompletedEvent)
OLVEX_RECORD_DECLARE(StoppedEvent)
OLVEX_RECORD_DECLARE(FailedEvent)
OLVEX_RECORD_DECLARE(CancelledEvent)

// What happened to one task: an object whose "status" names the variant, written first.
struct PTaskEvent {
  std::variant<CreatedEvent, StartedEvent, InProgressEvent, CompletedEvent, StoppedEvent, FailedEvent,
               CancelledEvent>
      value;

  std::string_view status() const noexcept;
  friend bool operator==(const PTaskEvent&, const PTaskEvent&) = default;
};
OLVEX_JSON_DECLARE(PTaskEvent)

struct TaskProgressUpdate {
  std::uint32_t id = 0;
  std::optional<std::string> task_group;
  PTaskEvent event;

  friend bool operator==(const TaskProgressUpdate&, const TaskProgressUpdate&) = default;
};
OLVEX_RECORD_DECLARE(TaskProgressUpdate)

struct TaskGroupUpdate {
  std::string task_group;
  PGroupStatus event = PGroupStatus::Started;

  friend bool operator==(const TaskGroupUpdate&, const TaskGroupUpdate&) = default;
};
OLVEX_RECORD_DECLARE(TaskGroupUpdate)

utils::Result<void, std::string> emit_progress_update(TaskHost& host, const TaskProgressUpdate& update);
utils::Result<void, std::string> emit_group_update(TaskHost& host, const TaskGroupUpdate& update);

// Shorthands for the emitters.
utils::Result<void, std::string> emit_task_event(TaskHost& host, std::uint32_t id,
                                                 const std::optional<std::string>& group, PTaskEvent event);
utils::Result<void, std::string> emit_group_event(TaskHost& host, std::string_view group, PGroupStatus status);
// Created for the task of `desc`, built without copying the record.
utils::Result<void, std::string> emit_created(TaskHost& host, const PDesc& desc);

}  // namespace olvex::tasks
