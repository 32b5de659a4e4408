#pragma once
// Channels: messages a running command sends back to the calling page before it answers (the
// progress of an instance deletion). The page names a channel in the payload with the string
// "__CHANNEL__:<id>", the id being its own choice; each message goes out through the event
// sinks as a ChannelMessage bound to the calling window, numbered from 0.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"

namespace olvex::shell {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The id of a channel reference, or nothing when the value is not one.
std::optional<std::uint64_t> parse_channel_reference(const json::Value& value);
std::string channel_reference(std::uint64_t id);

class Channel {
 public:
  Channel() = default;
  Channel(AppHandle app, std::uint64_t id, std::string window_label);

  std::uint64_t id() const noexcept;
  const std::string& window_label() const noexcept;
  // Hands the message to every sink; copies of one channel share its numbering.
  void send(json::Value message) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace olvex::shell
