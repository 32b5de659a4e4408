#include "shell/bridge/wire.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "utils/json/text_reader.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {
namespace {

constexpr std::string_view kMalformed = "malformed request: ";

bool usable_id(const json::Value& id) noexcept {
  return id.is_null() || id.is_number() || id.is_string();
}

// What an answer line holds before its value.
std::string answer_head(std::string_view id, bool ok) {
  std::string head = "{\"id\":";
  head.append(id);
  head.append(ok ? ",\"ok\":" : ",\"err\":");
  return head;
}

// The message as json::parse reads it, and for an object the text of its last "id" member as
// member_text finds it, in one pass: a request line may carry megabytes of arguments, which a
// second pass for the id would walk again.
json::JsonResult<json::Value> parse_message(std::string_view text, std::optional<std::string_view>& id_text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return json::parse(text);
  // The walk of the object case of TextReader::parse_value, member by member, then the end.
  json::TextReader reader(text);
  OLVEX_TRY(json::TextReader::Frame frame, reader.begin_map("an object"));
  json::Value::Object members;
  json::Status walked = [&]() -> json::Status {
    std::string_view key;
    for (;;) {
      OLVEX_TRY(const bool more, reader.next_key(frame, key));
      if (!more) return utils::ok;
      const bool is_id = key == "id";
      json::Value& slot = members[key];
      OLVEX_CHECK(reader.begin_value(frame));
      const std::size_t start = reader.offset();
      OLVEX_CHECK(reader.parse_value(slot));
      if (is_id) {
        const std::string_view value = text.substr(start, reader.offset() - start);
        id_text = value.substr(std::min(value.find_first_not_of(" \t\r\n"), value.size()));
      }
    }
  }();
  OLVEX_CHECK(reader.finish(frame, std::move(walked)));
  OLVEX_CHECK(reader.end());
  return json::Value(std::move(members));
}

}  // namespace

utils::Result<WireRequest, WireProblem> parse_request(std::string_view text) {
  std::optional<std::string_view> id_text;
  auto parsed = parse_message(text, id_text);
  if (!parsed) return utils::fail(WireProblem{std::string(kNullId), std::string(kMalformed) + parsed.error().to_string()});
  json::Value& message = *parsed;
  if (!message.is_object())
    return utils::fail(WireProblem{std::string(kNullId), std::string(kMalformed) + "expected a JSON object"});

  WireRequest request;
  if (json::Value* id = message.find("id")) {
    if (!usable_id(*id))
      return utils::fail(WireProblem{std::string(kNullId), std::string(kMalformed) + "`id` must be a number, a string or null"});
    // Given back as written: a number too large for any machine type must come back as the
    // caller sent it, not rounded.
    request.id = std::string(id_text.value_or(kNullId));
  }
  json::Value* cmd = message.find("cmd");
  if (cmd == nullptr || !cmd->is_string())
    return utils::fail(WireProblem{request.id, std::string(kMalformed) + "`cmd` must be a string"});
  request.cmd = std::move(cmd->as_string());
  json::Value* args = message.find("args");
  if (args == nullptr || args->is_null()) {
    request.args = json::Value(json::Value::Object{});
  } else if (args->is_object()) {
    request.args = std::move(*args);
  } else {
    return utils::fail(WireProblem{request.id, std::string(kMalformed) + "`args` must be a JSON object"});
  }
  return request;
}

std::string answer_message(std::string_view id, const InvokeAnswer& answer) {
  std::string out = answer_head(id, answer.ok);
  if (!answer.text.empty()) {
    out.append(answer.text);
  } else {
    json::Writer w(out);
    w.value(answer.value);
  }
  out.push_back('}');
  return out;
}

std::string answer_message(std::string_view id, InvokeAnswer&& answer) {
  if (answer.text.empty()) return answer_message(id, std::as_const(answer));
  // A task group's answer is megabytes of text: it gets its head put in front of it rather
  // than being copied behind one.
  const std::string head = answer_head(id, answer.ok);
  std::string out = std::move(answer.text);
  out.reserve(out.size() + head.size() + 1);
  out.insert(0, head);
  out.push_back('}');
  return out;
}

std::string problem_message(const WireProblem& problem) {
  return answer_message(problem.id, InvokeAnswer::error_text(problem.message));
}

std::string event_message(const EmittedEvent& event) {
  std::string out;
  // A payload given as text (every task event) is most of the line: the line is sized for it
  // once rather than grown around it.
  constexpr std::size_t kLineMembers = 48;
  if (!event.payload_json.empty()) {
    out.reserve(kLineMembers + event.event.size() + (event.target ? event.target->size() : 0) + event.payload_json.size());
  }
  json::Writer w(out);
  w.begin_object();
  w.key("event");
  w.string(event.event);
  w.key("target");
  if (event.target) {
    w.string(*event.target);
  } else {
    w.null();
  }
  w.key("payload");
  if (event.payload_json.empty()) {
    w.value(event.payload);
  } else {
    // Compact output: after a key the value's text simply follows.
    out.append(event.payload_json);
  }
  w.end_object();
  return out;
}

std::string channel_message(const ChannelMessage& message) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("channel");
  w.u64(message.channel_id);
  w.key("window");
  w.string(message.window_label);
  w.key("index");
  w.u64(message.index);
  w.key("payload");
  w.value(message.payload);
  w.end_object();
  return out;
}

std::string outgoing_message(const OutgoingMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, EmittedEvent>) {
          return event_message(m);
        } else {
          return channel_message(m);
        }
      },
      message);
}

std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  json::TextReader reader(text);
  auto frame = reader.begin_map("an object");
  if (!frame) return std::nullopt;
  std::optional<std::string_view> found;
  for (;;) {
    std::string_view name;
    auto more = reader.next_key(*frame, name);
    if (!more) return std::nullopt;
    if (!*more) break;
    const bool wanted = name == key;
    if (!reader.begin_value(*frame)) return std::nullopt;
    const std::size_t start = reader.offset();
    if (!reader.skip_value()) return std::nullopt;
    if (wanted) {
      std::string_view value = text.substr(start, reader.offset() - start);
      const std::size_t first = value.find_first_not_of(" \t\r\n");
      found = first == std::string_view::npos ? std::string_view() : value.substr(first);
    }
  }
  return found;
}

}  // namespace olvex::shell::bridge
