#pragma once
// Live friend messages: one task per application holds the platform's event stream
// ("/api/launcher/messages/events") open and hands every friend message to the pages as
// "olvex:friend-message". A start sets the running flag and spawns a task only when the flag
// was clear; a sign-out clears it and the task ends at its next turn. Each spawn bumps a
// generation, and a task of an older generation ends at its next turn (and emits nothing
// more), so a sign-out followed by a start keeps one reader.
//
// Between connections the task waits 2, 4, 8 ... 60 s; every answered connection starts again
// at 2 s. An open stream ends after 10 s without data, never because of its age.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kFriendMessageEvent = "olvex:friend-message";
inline constexpr std::string_view kMessageEventsPath = "/api/launcher/messages/events";
inline constexpr std::string_view kFriendMessagesPath = "/api/launcher/messages/friends";
inline constexpr std::string_view kStreamLogTarget = "app_lib::account::commands";
// Text that never reaches the end of a block is not kept beyond this.
inline constexpr std::size_t kPendingStreamLimit = std::size_t{1} << 20;

// Cuts received bytes into event blocks at "\n\n" and hands on the "message" of every
// `data: {"type": "friend_message", "message": ...}` line. A character split across pieces
// waits for its remaining bytes; ill-formed bytes become U+FFFD.
class FriendStreamReader {
 public:
  explicit FriendStreamReader(std::function<void(json::Value)> on_message) : on_message_(std::move(on_message)) {}
  // False once the text not yet cut into blocks passes kPendingStreamLimit: the connection
  // is to be dropped.
  bool feed(std::string_view piece);
  void reset();

 private:
  void read_block(std::string_view block) const;
  std::function<void(json::Value)> on_message_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no "\n\n"
};

struct FriendStreamState {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> generation{0};
};
// This application's flag and generation, registered on first use.
FriendStreamState& friend_stream_state(const shell::AppHandle& app);

// The start of the command and of a sign-in.
void start_friend_message_stream(const shell::AppHandle& app);
// The sign-out's stop: the task ends at its next turn.
void stop_friend_message_stream(const shell::AppHandle& app);

boost::asio::awaitable<void> friend_message_stream_task(shell::AppHandle app, std::uint64_t generation);

// POST {"friend_id", "content"} to the friend messages; the platform's answer as it came.
VkelmTask<json::Value> send_vkelm_friend_message(shell::AppHandle app, std::uint64_t friend_id, std::string content);

}  // namespace olvex::account::helpers::vkelm
