#pragma once
// The presence of this installation at the platform: the report naming the running game (PUT
// "/api/community/launcher/presence" with {"client_id", "instance_name"}), sent by the
// heartbeat, by the launch when a game starts and ends, and after a sign-in; and the heartbeat
// itself, which on the same beat compares the friends list with what it saw last and tells the
// user when a friend comes online or starts another game.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "account/helpers/vkelm/vkelm_answers.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm_presence {

inline constexpr std::string_view kPresenceLogTarget = "app_lib::account::helpers::vkelm_presence";
inline constexpr std::string_view kPresencePath = "/api/community/launcher/presence";
inline constexpr std::chrono::seconds kHeartbeatPause{120};

// The report; an unusable client id answers its error and sends nothing.
vkelm::VkelmTask<void> send_vkelm_presence(shell::AppHandle app);

// Spawned after a sign-in: the play-time queue sent and claimed, then one presence report.
// Every result is dropped; nothing is answered or logged here.
boost::asio::awaitable<void> vkelm_post_login_task(shell::AppHandle app);

// What the heartbeat saw of each friend last time, per application, never cleared.
struct FriendPresence {
  bool online = false;
  std::optional<std::string> instance_name;
};
struct FriendPresenceStates {
  std::mutex mutex;
  std::map<std::uint64_t, FriendPresence> by_id;
};

// The notifications one friends list gives against the states seen before (which it updates):
// "{} 上线了" for a friend online again, "{} 正在玩 {}" for one online before and now playing
// another game; a friend seen for the first time only fills the states.
std::vector<std::string> compare_friend_presence(std::map<std::uint64_t, FriendPresence>& seen,
                                                 const std::vector<vkelm::LauncherFriendResponse>& friends);

// One cycle after another for the life of the task, the first at once, each 120 s after the
// end of the one before (LoginTime's clock). Without a session a cycle only looks and waits.
// `notify` shows a message to the user (the tray pop-up; accounts sit below it).
boost::asio::awaitable<void> presence_heartbeat_loop(shell::AppHandle app,
                                                     std::function<void(const std::string&)> notify);

// The presence-offline request of a sign-out and of the exit: DELETE of the presence with this
// installation's client id; nothing is sent when the id is unusable.
vkelm::VkelmTask<json::Value> send_vkelm_presence_offline(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm_presence
