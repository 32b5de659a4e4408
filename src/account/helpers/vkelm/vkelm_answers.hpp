#pragma once
// The platform's answers that the client reads: the launcher account, the OAuth user
// information and a friend of the friends list. Each is read from the JSON value that the
// request layer parsed (so a key repeated in the answer's text counts once, with its last
// value), by its snake_case keys exactly; other keys are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/vkelm_records.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/value.hpp"

namespace olvex::account::helpers::vkelm {

// "/api/launcher/account": "id" and "username" required; the points default to 0, the texts
// to "", "last_checkin" to none (null too), "progression" to all zero (null refused).
struct LauncherAccountResponse {
  std::uint64_t id = 0;
  std::string username;
  std::int64_t pixel_points = 0;
  std::int64_t shell_points = 0;
  std::string display_name;
  std::string avatar_url;
  std::optional<std::string> last_checkin;
  VkelmProgression progression;
  friend bool operator==(const LauncherAccountResponse&, const LauncherAccountResponse&) = default;
};
OLVEX_RECORD_DECLARE(LauncherAccountResponse)

// "/oauth/userinfo": the group under "user_group", "userGroup" or "group" (one of them; two
// refuse the answer as a duplicate), "" when absent, null refused.
struct UserInfoResponse {
  std::string user_group;
  friend bool operator==(const UserInfoResponse&, const UserInfoResponse&) = default;
};

// One friend of "/api/community/launcher/friends". Only the snake_case keys count: an element
// in camelCase lacks its required members.
struct LauncherFriendResponse {
  std::uint64_t friendship_id = 0;
  std::uint64_t id = 0;
  std::string username;
  std::string display_name;
  std::string avatar_url;
  bool online = false;
  std::optional<std::string> instance_name;
  std::optional<std::string> last_seen_at;
  friend bool operator==(const LauncherFriendResponse&, const LauncherFriendResponse&) = default;
};
OLVEX_RECORD_DECLARE(LauncherFriendResponse)

json::Status decode_launcher_account(const json::Value& answer, LauncherAccountResponse& out);
json::Status decode_user_info(const json::Value& answer, UserInfoResponse& out);
json::Status decode_profiles(const json::Value& answer, std::vector<VkelmProfile>& out);
json::Status decode_friends(const json::Value& answer, std::vector<LauncherFriendResponse>& out);

// The friends as the pages get them: "friendshipId", "id", "username", "displayName",
// "avatarUrl", "online", "instanceName", "lastSeenAt" in that order, none written as null.
json::Value friends_to_value(const std::vector<LauncherFriendResponse>& friends);

}  // namespace olvex::account::helpers::vkelm
