#pragma once
// The messages that `olvex host` (one per line) and the page bridge (one per WebSocket text
// frame) carry, in both directions:
//
//   request  {"id":…,"cmd":"name","args":{…}}          "args" may be left out: {}
//   answer   {"id":…,"ok":value} or {"id":…,"err":value}
//   event    {"event":"name","target":"label" or null,"payload":value}
//   channel  {"channel":n,"window":"label","index":i,"payload":value}
//
// The id is the caller's own (a number, a string or null) and comes back untouched: its JSON
// text as the request wrote it (a number of any size, a string with its escapes). Values are
// written with their members in the order the command produced them.

#include <optional>
#include <string>
#include <string_view>

#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::shell::bridge {

inline constexpr std::string_view kNullId = "null";

struct WireRequest {
  // The JSON text of the id; "null" when the request has none.
  std::string id = std::string(kNullId);
  std::string cmd;
  json::Value args;  // always an object
};

// A request that cannot be carried out as written. `id` is the request's own when it could be
// read (so the caller can match the answer), null otherwise.
struct WireProblem {
  std::string id = std::string(kNullId);
  std::string message;
};

utils::Result<WireRequest, WireProblem> parse_request(std::string_view text);

// `id` is the JSON text of the request's id.
std::string answer_message(std::string_view id, const InvokeAnswer& answer);
// The same, taking over an answer given as text instead of copying it.
std::string answer_message(std::string_view id, InvokeAnswer&& answer);
// The error answer for a request that could not be carried out.
std::string problem_message(const WireProblem& problem);
std::string event_message(const EmittedEvent& event);
std::string channel_message(const ChannelMessage& message);
std::string outgoing_message(const OutgoingMessage& message);

// The JSON text of the last member `key` of the object that `text` holds, as written there;
// nothing when `text` is not an object or has no such member.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key);

}  // namespace olvex::shell::bridge
