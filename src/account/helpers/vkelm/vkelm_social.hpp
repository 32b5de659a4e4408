#pragma once
// The friends list and the play-time claims of the signed-in member.

#include <functional>
#include <optional>
#include <string>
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

// What the platform client needs of the launch side, registered at set-up by the launch queue
// (launch stands above the accounts): the sending of the queued play time (its result is the
// launch side's own business) and the name of the running game with the largest launching id.
struct VkelmLaunchHook {
  std::function<boost::asio::awaitable<void>(shell::AppHandle)> sync;
  std::function<std::optional<std::string>()> newest_running_game_name;
};

// Spawned after a sync of the account: the play-time queue sent, then the claim (POST {}).
// Every result is dropped; nothing is answered or logged here.
boost::asio::awaitable<void> claim_playtime(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm
