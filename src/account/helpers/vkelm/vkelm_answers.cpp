#include "account/helpers/vkelm/vkelm_answers.hpp"

#include <array>
#include <utility>

#include "account/account_info.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

namespace olvex::account::helpers::vkelm {

OLVEX_RECORD_DEFINE(LauncherAccountResponse, "LauncherAccountResponse", Lenient,
                    field("id", &LauncherAccountResponse::id, Required),
                    field("username", &LauncherAccountResponse::username, Required),
                    field("pixel_points", &LauncherAccountResponse::pixel_points, Defaulted),
                    field("shell_points", &LauncherAccountResponse::shell_points, Defaulted),
                    field("display_name", &LauncherAccountResponse::display_name, Defaulted),
                    field("avatar_url", &LauncherAccountResponse::avatar_url, Defaulted),
                    field("last_checkin", &LauncherAccountResponse::last_checkin, Optional),
                    field("progression", &LauncherAccountResponse::progression, Defaulted));

OLVEX_RECORD_DEFINE(LauncherFriendResponse, "LauncherFriendResponse", Lenient,
                    field("friendship_id", &LauncherFriendResponse::friendship_id, Required),
                    field("id", &LauncherFriendResponse::id, Required),
                    field("username", &LauncherFriendResponse::username, Required),
                    field("display_name", &LauncherFriendResponse::display_name, Required),
                    field("avatar_url", &LauncherFriendResponse::avatar_url, Required),
                    field("online", &LauncherFriendResponse::online, Required),
                    field("instance_name", &LauncherFriendResponse::instance_name, Optional),
                    field("last_seen_at", &LauncherFriendResponse::last_seen_at, Optional));

json::Status decode_launcher_account(const json::Value& answer, LauncherAccountResponse& out) {
  return codec::decode_value(answer, out);
}

json::Status decode_user_info(const json::Value& answer, UserInfoResponse& out) {
  if (answer.is_array()) {
    // The positional form of a one-member record.
    const auto& items = answer.as_array();
    if (items.size() > 1) return utils::fail(json::data_error("invalid length " + std::to_string(items.size()) +
                                                              ", expected struct UserInfoResponse with 1 element"));
    if (items.empty()) return utils::ok;
    if (!items.front().is_string()) {
      return utils::fail(json::data_error("invalid type: " + json::describe(items.front().unexpected()) +
                                          ", expected a string"));
    }
    out.user_group = items.front().as_string();
    return utils::ok;
  }
  if (!answer.is_object()) {
    return utils::fail(json::data_error("invalid type: " + json::describe(answer.unexpected()) +
                                        ", expected struct UserInfoResponse"));
  }
  static constexpr std::array<std::string_view, 3> kNames = {"user_group", "userGroup", "group"};
  const json::Value* found = nullptr;
  for (std::string_view name : kNames) {
    const json::Value* value = answer.find(name);
    if (value == nullptr) continue;
    if (found != nullptr) return utils::fail(json::data_error("duplicate field `user_group`"));
    found = value;
  }
  if (found == nullptr) {
    out.user_group.clear();
    return utils::ok;
  }
  if (!found->is_string()) {
    return utils::fail(json::data_error("invalid type: " + json::describe(found->unexpected()) + ", expected a string"));
  }
  out.user_group = found->as_string();
  return utils::ok;
}

json::Status decode_profiles(const json::Value& answer, std::vector<VkelmProfile>& out) {
  auto list = profiles_response_into_list(answer);
  if (!list) return utils::fail(std::move(list).error());
  out = std::move(list).value();
  return utils::ok;
}

json::Status decode_friends(const json::Value& answer, std::vector<LauncherFriendResponse>& out) {
  return codec::decode_value(answer, out);
}

json::Value friends_to_value(const std::vector<LauncherFriendResponse>& friends) {
  json::Value::Array list;
  list.reserve(friends.size());
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
  };
  for (const LauncherFriendResponse& f : friends) {
    list.push_back(json::Value::object({{"friendshipId", json::Value(f.friendship_id)},
                                        {"id", json::Value(f.id)},
                                        {"username", json::Value(f.username)},
                                        {"displayName", json::Value(f.display_name)},
                                        {"avatarUrl", json::Value(f.avatar_url)},
                                        {"online", json::Value(f.online)},
                                        {"instanceName", optional_text(f.instance_name)},
                                        {"lastSeenAt", optional_text(f.last_seen_at)}}));
  }
  return json::Value(std::move(list));
}

}  // namespace olvex::account::helpers::vkelm
