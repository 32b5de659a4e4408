/*
 * Turns channel reference strings into ids and back, and numbers the messages sent under an id. A
 * Channel is a handle on shared state, so its copies draw on one counter; send() puts the id,
 * window label and next index beside the payload and publishes the result through the app's core.
 * A default-built channel has no state and drops what it is sent.
 */
#include "shell/channel.hpp"

#include <charconv>

#include "shell/app_core.hpp"

namespace olvex::shell {

std::optional<std::uint64_t> parse_channel_reference(const json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.as_string();
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Parsing must end at the last character: "__CHANNEL__:7" gives 7, but an ending of "7x", "-1"
  // or 18446744073709551616 (one past the 64-bit range) gives nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string channel_reference(std::uint64_t id) { return std::string(kChannelPrefix) + std::to_string(id); }

struct Channel::State {
  State(AppHandle a, std::uint64_t i, std::string label) : app(std::move(a)), id(i), window_label(std::move(label)) {}
  AppHandle app;
  std::uint64_t id;
  std::string window_label;
  std::atomic<std::uint64_t> next_index{0};
};

Channel::Channel(AppHandle app, std::uint64_t id, std::string window_label)
    : state_(std::make_shared<State>(std::move(app), id, std::move(window_label))) {}

std::uint64_t Channel::id() const noexcept { return state_ ? state_->id : 0; }

const std::string& Channel::window_label() const noexcept {
  static const std::string none;
  return state_ ? state_->window_label : none;
}

void Channel::send(json::Value message) const {
  if (!state_) return;
  ChannelMessage out;
  out.channel_id = state_->id;
  out.window_label = state_->window_label;
  // Atomic, so concurrent senders get distinct indexes, though their publish calls may run in
  // another order.
  out.index = state_->next_index.fetch_add(1);
  out.payload = std::move(message);
  state_->app.core()->publish(out);
}

}  // namespace olvex::shell
