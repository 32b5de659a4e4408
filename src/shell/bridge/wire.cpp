#include "shell/bridge/wire.hpp"

#include <variant>

#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {
namespace {

constexpr std::string_view kMalformed = "malformed request: ";

bool usable_id(const json::Value& id) noexcept {
  return id.is_null() || id.is_number() || id.is_string();
}

}  // namespace

utils::Result<WireRequest, WireProblem> parse_request(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return utils::fail(WireProblem{nullptr, std::string(kMalformed) + parsed.error().to_string()});
  json::Value& message = *parsed;
  if (!message.is_object())
    return utils::fail(WireProblem{nullptr, std::string(kMalformed) + "expected a JSON object"});

  WireRequest request;
  if (json::Value* id = message.find("id")) {
    if (!usable_id(*id))
      return utils::fail(WireProblem{nullptr, std::string(kMalformed) + "`id` must be a number, a string or null"});
    request.id = std::move(*id);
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

std::string answer_message(const json::Value& id, const InvokeAnswer& answer) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.value(id);
  w.key(answer.ok ? "ok" : "err");
  w.value(answer.value);
  w.end_object();
  return out;
}

std::string problem_message(const WireProblem& problem) {
  return answer_message(problem.id, InvokeAnswer::error_text(problem.message));
}

std::string event_message(const EmittedEvent& event) {
  std::string out;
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
  w.value(event.payload);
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

}  // namespace olvex::shell::bridge
