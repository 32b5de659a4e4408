#include "account/helpers/vkelm_presence/presence.hpp"

#include <utility>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_client_id.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account::helpers::vkelm_presence {

namespace {

FriendPresenceStates& friend_presence_states(const shell::AppHandle& app) {
  if (FriendPresenceStates* held = app.try_state<FriendPresenceStates>()) return *held;
  app.managed().emplace<FriendPresenceStates>();
  return app.state<FriendPresenceStates>();
}

std::optional<std::string> running_game_name(const shell::AppHandle& app) {
  const auto* hook = app.try_state<vkelm::VkelmLaunchHook>();
  if (hook == nullptr || !hook->newest_running_game_name) return std::nullopt;
  return hook->newest_running_game_name();
}

// The identifier's file work off the runtime's workers.
vkelm::VkelmTask<std::string> client_id(const shell::AppHandle& app) {
  auto job = [app] { return vkelm::get_or_create_vkelm_client_id(app); };
  utils::OlvexError lost(AccountError::SaveError);
  co_return co_await runtime::run_blocking(std::move(job), std::move(lost));
}

}  // namespace

vkelm::VkelmTask<void> send_vkelm_presence(shell::AppHandle app) {
  auto id = co_await client_id(app);
  if (!id) co_return utils::fail(std::move(id).error());
  const std::optional<std::string> game = running_game_name(app);
  json::Value body = json::Value::object(
      {{"client_id", json::Value(*id)}, {"instance_name", game ? json::Value(*game) : json::Value()}});
  auto answer = co_await vkelm::vkelm_put_json(app, std::string(kPresencePath), std::move(body));
  if (!answer) co_return utils::fail(std::move(answer).error());
  co_return utils::ok;
}

boost::asio::awaitable<void> vkelm_post_login_task(shell::AppHandle app) {
  co_await vkelm::claim_playtime(app);
  (void)co_await send_vkelm_presence(app);
}

std::vector<std::string> compare_friend_presence(std::map<std::uint64_t, FriendPresence>& seen,
                                                 const std::vector<vkelm::LauncherFriendResponse>& friends) {
  std::vector<std::string> notes;
  for (const vkelm::LauncherFriendResponse& f : friends) {
    auto found = seen.find(f.id);
    if (found == seen.end()) {
      seen.emplace(f.id, FriendPresence{f.online, f.instance_name});
      continue;
    }
    FriendPresence& before = found->second;
    if (f.online && !before.online) {
      notes.push_back(f.display_name + " 上线了");
    } else if (f.online && before.online && f.instance_name && f.instance_name != before.instance_name) {
      notes.push_back(f.display_name + " 正在玩 " + *f.instance_name);
    }
    before = FriendPresence{f.online, f.instance_name};
  }
  return notes;
}

boost::asio::awaitable<void> presence_heartbeat_loop(shell::AppHandle app,
                                                     std::function<void(const std::string&)> notify) {
  const vkelm::VkelmTime time = vkelm::vkelm_time(app);
  for (;;) {
    if (load_vkelm_session_tokens(app)) {
      if (auto sent = co_await send_vkelm_presence(app); !sent) {
        OLVEX_LOG_DEBUG(kPresenceLogTarget, "vKelm presence heartbeat skipped: {}", sent.error().message);
      }
      auto friends = co_await vkelm::fetch_vkelm_friends(app);
      if (friends) {
        FriendPresenceStates& states = friend_presence_states(app);
        std::lock_guard lock(states.mutex);
        for (const std::string& note : compare_friend_presence(states.by_id, *friends)) {
          if (notify) notify(note);
        }
      }
    }
    co_await time.sleeper->sleep(kHeartbeatPause);
  }
}

vkelm::VkelmTask<json::Value> send_vkelm_presence_offline(shell::AppHandle app) {
  auto id = co_await client_id(app);
  if (!id) co_return utils::fail(std::move(id).error());
  co_return co_await vkelm::vkelm_authorized_delete(app, std::string(kPresencePath) + "?client_id=" + *id);
}

}  // namespace olvex::account::helpers::vkelm_presence
