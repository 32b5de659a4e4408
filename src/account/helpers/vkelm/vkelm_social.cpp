#include "account/helpers/vkelm/vkelm_social.hpp"

#include <utility>


namespace olvex::account::helpers::vkelm {

namespace {

boost::asio::awaitable<void> sync_queue_then_claim(const shell::AppHandle& app) {
  if (const VkelmLaunchHook* queue = app.try_state<VkelmLaunchHook>(); queue != nullptr && queue->sync) {
    co_await queue->sync(app);
  }
  (void)co_await vkelm_post_json(app, std::string(kPlaytimeClaimPath), json::Value::object());
}

}  // namespace

VkelmTask<std::vector<LauncherFriendResponse>> fetch_vkelm_friends(shell::AppHandle app) {
  auto friends = co_await vkelm_get_json<std::vector<LauncherFriendResponse>>(app, std::string(kFriendsPath),
                                                                                &decode_friends);
  if (!friends) co_return utils::fail(std::move(friends).error());
  for (LauncherFriendResponse& f : *friends) f.avatar_url = absolutize_vkelm_url(f.avatar_url);
  co_return std::move(friends).value();
}

VkelmTask<json::Value> retrieve_vkelm_friends(shell::AppHandle app) {
  auto friends = co_await fetch_vkelm_friends(std::move(app));
  if (!friends) co_return utils::fail(std::move(friends).error());
  co_return friends_to_value(*friends);
}

boost::asio::awaitable<void> claim_playtime(shell::AppHandle app) { co_await sync_queue_then_claim(app); }

}  // namespace olvex::account::helpers::vkelm
