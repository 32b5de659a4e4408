#include "tasks/task_events.hpp"

#include <array>
#include <utility>

#include "tasks/tagged_json.hpp"
#include "utils/codec/record.hpp"

namespace olvex::tasks {
namespace {

constexpr std::string_view kTagKey = "status";
constexpr std::string_view kEventExpected = "internally tagged enum PTaskEvent";
constexpr std::array<std::string_view, 7> kVariants = {"Created",  "Started", "InProgress", "Completed",
                                                       "Stopped", "Failed",  "Cancelled"};

template <class R>
json::Status decode_event(R& reader, PTaskEvent& out) {
  json::Value value;
  OLVEX_CHECK(reader.parse_value(value));
  auto read = [&]() -> json::Status {
    OLVEX_TRY(const std::size_t index, detail::read_tag(value, kTagKey, kEventExpected, kVariants));
    return detail::decode_alternative(index, detail::untagged_members(value, kTagKey), out.value);
  }();
  if (!read) return utils::fail(reader.fix(std::move(read).error()));
  return utils::ok;
}

json::JsonResult<json::Value> event_value(const PTaskEvent& in) {
  return std::visit([&](const auto& variant) { return detail::tagged_value(kTagKey, in.status(), variant); },
                    in.value);
}

template <class T>
utils::Result<void, std::string> emit_record(TaskHost& host, std::string_view event, const T& payload) {
  auto value = codec::encode_value(payload);
  if (!value) return utils::fail(value.error().to_string());
  return host.emit_to_main(event, std::move(value).value());
}

}  // namespace

OLVEX_RECORD_DEFINE(EstimatedTime, "Duration", Lenient, field("secs", &EstimatedTime::secs, Required),
                    field("nanos", &EstimatedTime::nanos, Required));

OLVEX_RECORD_DEFINE(CreatedEvent, "PTaskEvent::Created", Lenient, field("desc", &CreatedEvent::desc, Required));
OLVEX_RECORD_DEFINE(StartedEvent, "PTaskEvent::Started", Lenient, field("total", &StartedEvent::total, Required));
OLVEX_RECORD_DEFINE(InProgressEvent, "PTaskEvent::InProgress", Lenient,
                    field("percent", &InProgressEvent::percent, Required),
                    field("current", &InProgressEvent::current, Required),
                    field("estimatedTime", &InProgressEvent::estimated_time, Optional),
                    field("speed", &InProgressEvent::speed, Required));
OLVEX_RECORD_DEFINE(CompletedEvent, "PTaskEvent::Completed", Lenient);
OLVEX_RECORD_DEFINE(StoppedEvent, "PTaskEvent::Stopped", Lenient);
OLVEX_RECORD_DEFINE(FailedEvent, "PTaskEvent::Failed", Lenient, field("reason", &FailedEvent::reason, Required));
OLVEX_RECORD_DEFINE(CancelledEvent, "PTaskEvent::Cancelled", Lenient);

std::string_view PTaskEvent::status() const noexcept { return kVariants[value.index()]; }

json::Status olvex_json_decode(json::TextReader& reader, PTaskEvent& out) { return decode_event(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, PTaskEvent& out) { return decode_event(reader, out); }

json::Status olvex_json_encode(json::Writer& writer, const PTaskEvent& in) {
  OLVEX_TRY(const json::Value value, event_value(in));
  writer.value(value);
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
  return emit_progress_update(host, TaskProgressUpdate{id, group, std::move(event)});
}

utils::Result<void, std::string> emit_created(TaskHost& host, const PDesc& desc) {
  json::Value desc_value;
  if (auto written = codec::Codec<PDesc>::to_value(desc, desc_value); !written) return utils::fail(written.error().to_string());
  json::Value::Object event;
  event.reserve(2);
  event.insert_or_assign("status", json::Value("Created"));
  event.insert_or_assign("desc", std::move(desc_value));
  json::Value::Object payload;
  payload.reserve(3);
  payload.insert_or_assign("id", json::Value(desc.task_id));
  payload.insert_or_assign("taskGroup", desc.task_group ? json::Value(*desc.task_group) : json::Value());
  payload.insert_or_assign("event", json::Value(std::move(event)));
  return host.emit_to_main(kProgressUpdateEvent, json::Value(std::move(payload)));
}

utils::Result<void, std::string> emit_group_event(TaskHost& host, std::string_view group, PGroupStatus status) {
  return emit_group_update(host, TaskGroupUpdate{std::string(group), status});
}

}  // namespace olvex::tasks
