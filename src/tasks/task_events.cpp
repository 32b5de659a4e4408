/*
 * Turns task and group events into JSON, reads task events back, and sends updates to the host. A
 * task event can be written straight as text or built as a value tree, and both routes must give
 * the same members. The emitters wrap their arguments in an update record and share one encoding
 * step, except the one for Created, which writes the same shape by hand. An encoding failure is
 * returned as text, in the same form as a failure of the host, and then nothing is sent.
 */
#include "tasks/task_events.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "tasks/tagged_json.hpp"
#include "utils/codec/record.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kTagKey = "status";
constexpr std::string_view kEventExpected = "internally tagged enum PTaskEvent";
// The order must match the alternatives of PTaskEvent::value, because the position links name and
// type in both directions: InProgress is at index 2 here and in the variant. Reordering only one
// of them would label events wrongly.
constexpr std::array<std::string_view, 7> kVariants = {"Created",  "Started", "InProgress", "Completed",
                                                       "Stopped", "Failed",  "Cancelled"};

template <class R>
json::Status decode_event(R& reader, PTaskEvent& out) {
  json::Value value;
  OLVEX_CHECK(reader.parse_value(value));
  // Run as a lambda so that an early return from OLVEX_TRY ends up in `read`; a bad tag and a bad
  // member then both pass through reader.fix below.
  auto read = [&]() -> json::Status {
    OLVEX_TRY(const std::size_t index, detail::read_tag(value, kTagKey, kEventExpected, kVariants));
    // The tag has chosen the alternative, and the members besides the tag are decoded into it.
    return detail::decode_alternative(index, detail::untagged_members(value, kTagKey), out.value);
  }();
  if (!read) return utils::fail(reader.fix(std::move(read).error()));
  return utils::ok;
}

json::JsonResult<json::Value> event_value(const PTaskEvent& in) {
  // The visit hands over the concrete record, so each variant is converted by its own field table.
  return std::visit([&](const auto& variant) { return detail::tagged_value(kTagKey, in.status(), variant); },
                    in.value);
}

// Each file of a group sends a few of these: written straight as text, without a value tree
// made, written and let go for every one.
template <class T>
utils::Result<void, std::string> emit_record(TaskHost& host, std::string_view event, const T& payload) {
  auto text = codec::encode_compact(payload);
  if (!text) return utils::fail(text.error().to_string());
  return host.emit_json_to_main(event, std::move(text).value());
}

}  // namespace

// Whole seconds and the remainder are separate members, both required when read: 1.5 seconds is
// secs 1 and nanos 500000000.
OLVEX_RECORD_DEFINE(EstimatedTime, "Duration", Lenient, field("secs", &EstimatedTime::secs, Required),
                    field("nanos", &EstimatedTime::nanos, Required));

OLVEX_RECORD_DEFINE(CreatedEvent, "PTaskEvent::Created", Lenient, field("desc", &CreatedEvent::desc, Required));
OLVEX_RECORD_DEFINE(StartedEvent, "PTaskEvent::Started", Lenient, field("total", &StartedEvent::total, Required));
// The keys are what the pages see, so estimatedTime stays in camel case although the member is
// estimated_time. It is the one member that may be absent.
OLVEX_RECORD_DEFINE(InProgressEvent, "PTaskEvent::InProgress", Lenient,
                    field("percent", &InProgressEvent::percent, Required),
                    field("current", &InProgressEvent::current, Required),
                    field("estimatedTime", &InProgressEvent::estimated_time, Optional),
                    field("speed", &InProgressEvent::speed, Required));
// Without fields the event consists of its tag alone: {"status":"Completed"}.
OLVEX_RECORD_DEFINE(CompletedEvent, "PTaskEvent::Completed", Lenient);
OLVEX_RECORD_DEFINE(StoppedEvent, "PTaskEvent::Stopped", Lenient);
OLVEX_RECORD_DEFINE(FailedEvent, "PTaskEvent::Failed", Lenient, field("reason", &FailedEvent::reason, Required));
OLVEX_RECORD_DEFINE(CancelledEvent, "PTaskEvent::Cancelled", Lenient);

// Relies on the variant holding a value, since index() is used as a position in kVariants without
// a test.
std::string_view PTaskEvent::status() const noexcept { return kVariants[value.index()]; }

json::Status olvex_json_decode(json::TextReader& reader, PTaskEvent& out) { return decode_event(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, PTaskEvent& out) { return decode_event(reader, out); }

// The same members in the same order as event_value gives, written without the tree.
json::Status olvex_json_encode(json::Writer& writer, const PTaskEvent& in) {
  writer.begin_object();
  writer.key(kTagKey);
  writer.string(in.status());
  // The members go into the object that is already open, so a Started event with total 10 becomes
  // {"status":"Started","total":10} with nothing nested. If a member fails, the check returns
  // before the object is closed, and the partial text must be dropped.
  OLVEX_CHECK(std::visit(
      [&](const auto& variant) {
        return codec::encode_record_members(writer, variant,
                                            olvex_record_table(codec::Tag<std::decay_t<decltype(variant)>>{}));
      },
      in.value));
  writer.end_object();
  return utils::ok;
}

json::Status olvex_json_to_value(const PTaskEvent& in, json::Value& out) {
  OLVEX_TRY(out, event_value(in));
  return utils::ok;
}

OLVEX_RECORD_DEFINE(TaskProgressUpdate, "TaskProgressUpdate", Lenient,
                    field("id", &TaskProgressUpdate::id, Required),
                    field("taskGroup", &TaskProgressUpdate::task_group, Optional),
                    field("event", &TaskProgressUpdate::event, Required));

OLVEX_RECORD_DEFINE(TaskGroupUpdate, "TaskGroupUpdate", Lenient,
                    field("taskGroup", &TaskGroupUpdate::task_group, Required),
                    field("event", &TaskGroupUpdate::event, Required));

utils::Result<void, std::string> emit_progress_update(TaskHost& host, const TaskProgressUpdate& update) {
  return emit_record(host, kProgressUpdateEvent, update);
}

utils::Result<void, std::string> emit_group_update(TaskHost& host, const TaskGroupUpdate& update) {
  return emit_record(host, kGroupUpdateEvent, update);
}

utils::Result<void, std::string> emit_task_event(TaskHost& host, std::uint32_t id,
                                                 const std::optional<std::string>& group, PTaskEvent event) {
  // The group name is copied into the update, while the event is moved because it was taken by
  // value.
  return emit_progress_update(host, TaskProgressUpdate{id, group, std::move(event)});
}

utils::Result<void, std::string> emit_created(TaskHost& host, const PDesc& desc) {
  // The members of a TaskProgressUpdate holding a Created event, written around the record
  // itself so that the descriptor is not copied into an event first.
  // About a download's record with a long URL and destination (600 bytes for an asset), so
  // that the text of a group's thousands of these is not moved to a larger buffer halfway.
  constexpr std::size_t kCreatedEventBytes = 1024;
  std::string text;
  text.reserve(kCreatedEventBytes);
  json::Writer writer(text);
  // For task 7 without a group the result is
  // {"id":7,"taskGroup":null,"event":{"status":"Created","desc":{...}}}. A change to the fields of
  // TaskProgressUpdate or CreatedEvent has to be repeated here, as this text does not come from
  // their tables.
  writer.begin_object();
  writer.key("id");
  writer.u64(desc.task_id);
  writer.key("taskGroup");
  if (desc.task_group) {
    writer.string(*desc.task_group);
  } else {
    writer.null();
  }
  writer.key("event");
  writer.begin_object();
  writer.key(kTagKey);
  // Index 0 is Created, which ties this line to the order of kVariants.
  writer.string(kVariants[0]);
  writer.key("desc");
  // A failure leaves half-written text behind, which is dropped with the local string before
  // anything reaches the host.
  if (auto written = codec::encode_into(writer, desc); !written) return utils::fail(written.error().to_string());
  writer.end_object();
  writer.end_object();
  return host.emit_json_to_main(kProgressUpdateEvent, std::move(text));
}

utils::Result<void, std::string> emit_group_event(TaskHost& host, std::string_view group, PGroupStatus status) {
  return emit_group_update(host, TaskGroupUpdate{std::string(group), status});
}

}  // namespace olvex::tasks
