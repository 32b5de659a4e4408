#pragma once
// What the native side sends to the pages outside of command answers: named events (to every
// window or to one label) and messages on a channel that a running command holds. The shell
// hands each one to every subscribed sink (the page bridge, `olvex host`, tests); a sink runs on
// the emitting thread and must not block.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "utils/json/value.hpp"

namespace olvex::shell {

struct EmittedEvent {
  std::string event;
  // Nothing: every window. Otherwise the label of the one window meant.
  std::optional<std::string> target;
  json::Value payload;
  // Set instead of `payload` by a sender that wrote it as compact JSON already (the task
  // events, thousands a group): the front doors put it in their lines as it is.
  std::string payload_json{};

  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

// One message sent back to the page through a channel argument (see channel.hpp).
struct ChannelMessage {
  std::uint64_t channel_id = 0;
  // The window whose call created the channel.
  std::string window_label;
  // 0, 1, 2... per channel, so a receiver can restore the order.
  std::uint64_t index = 0;
  json::Value payload;

  friend bool operator==(const ChannelMessage&, const ChannelMessage&) = default;
};

using OutgoingMessage = std::variant<EmittedEvent, ChannelMessage>;
using EventSink = std::function<void(const OutgoingMessage&)>;
using SinkId = std::uint64_t;

}  // namespace olvex::shell
