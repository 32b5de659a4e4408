#pragma once
// The messages that `olvex host` (one per line) and the page bridge (one per WebSocket text
// frame) carry, in both directions:
//
//   request  {"id":…,"cmd":"name","args":{…}}          "args" may be left out: {}
//   answer   {"id":…,"ok":value} or {"id":…,"err":value}
//   event    {"event":"name","target":"label" or null,"payload":value}
//   channel  {"channel":n,"window":"label","index":i,"payload":value}
//
// The id is the caller's own (a number, a string or null) and comes back untouched. Values are
// written with their members in the order the command produced them.

#include <string>
#include <string_view>

#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::shell::bridge {

struct WireRequest {
  json::Value id;
  std::string cmd;
  json::Value args;  // always an object
};

// A request that cannot be carried out as written. `id` is the request's own when it could be
// read (so the caller can match the answer), null otherwise.
struct WireProblem {
  json::Value id;
  std::string message;
};

utils::Result<WireRequest, WireProblem> parse_request(std::string_view text);

std::string answer_message(const json::Value& id, const InvokeAnswer& answer);
// The error answer for a request that could not be carried out.
std::string problem_message(const WireProblem& problem);
std::string event_message(const EmittedEvent& event);
std::string channel_message(const ChannelMessage& message);
std::string outgoing_message(const OutgoingMessage& message);

}  // namespace olvex::shell::bridge
