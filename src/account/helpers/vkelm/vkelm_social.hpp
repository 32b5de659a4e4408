#pragma once
// The friends list and the play-time claims of the signed-in member.

#include <functional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/helpers/vkelm/vkelm_answers.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kFriendsPath = "/api/community/launcher/friends";
inline constexpr std::string_view kPlaytimeClaimPath = "/api/launcher/playtime/claim";

// The friends in the platform's order, each avatar made absolute.
VkelmTask<std::vector<LauncherFriendResponse>> fetch_vkelm_friends(shell::AppHandle app);

// The command's answer: the friends as the pages get them (friends_to_value), or the error.
VkelmTask<json::Value> retrieve_vkelm_friends(shell::AppHandle app);

// The launch side's sending of the queued play time, registered at set-up by the launch queue
// (launch stands above the accounts). Its result is the launch side's own business.
struct PlaytimeQueueSync {
  std::function<boost::asio::awaitable<void>(shell::AppHandle)> sync;
};

// Spawned after a sync of the account: the play-time queue sent, then the claim (POST {}).
// Every result is dropped; nothing is answered or logged here.
boost::asio::awaitable<void> claim_playtime(shell::AppHandle app);
// Spawned after a sign-in: the same two steps, then one presence heartbeat.
boost::asio::awaitable<void> vkelm_post_login_task(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm
