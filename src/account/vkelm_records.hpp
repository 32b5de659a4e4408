#pragma once
// The community platform's records that the account store keeps or the platform answers
// with. Written with the camelCase keys in the order of the members, every member always;
// read with the camelCase key or its snake_case second name where one is noted. Unknown keys
// are skipped; a member given twice (under one name or under both) fails the read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {

// Every member defaults to 0 (or false) and may use its snake_case name.
struct VkelmProgression {
  std::uint32_t experience = 0;
  std::uint8_t level = 0;
  std::uint8_t max_level = 0;
  std::uint32_t max_experience = 0;
  std::uint32_t level_start_experience = 0;
  std::uint32_t next_level_experience = 0;
  std::uint32_t experience_into_level = 0;
  std::uint32_t experience_for_next_level = 0;
  bool is_max_level = false;
  std::uint32_t checkin_days = 0;
  std::uint64_t play_time_seconds = 0;
  friend bool operator==(const VkelmProgression&, const VkelmProgression&) = default;
};
OLVEX_RECORD_DECLARE(VkelmProgression)

// "id" (also "uuid"), "name" (also "username"), "selected"; all three may be missing.
struct VkelmProfile {
  std::string id;
  std::string name;
  bool selected = false;
  friend bool operator==(const VkelmProfile&, const VkelmProfile&) = default;
};
OLVEX_RECORD_DECLARE(VkelmProfile)

// The signed-in member's account: subject, username, avatarUrl, userGroup and profiles are
// required; the points default to 0, progression to all zero, playerId to "".
struct VkelmAccount {
  std::string subject;
  std::string username;
  std::string avatar_url;
  std::string user_group;
  std::int64_t pixel_points = 0;
  std::int64_t shell_points = 0;
  std::vector<VkelmProfile> profiles;
  VkelmProgression progression;
  std::optional<std::string> last_checkin;
  // The id of the stored player that stands for this account; empty when none.
  std::string player_id;
  friend bool operator==(const VkelmAccount&, const VkelmAccount&) = default;
};
OLVEX_RECORD_DECLARE(VkelmAccount)

// "accessToken" (also "access_token") required, "refreshToken" (also "refresh_token").
struct VkelmSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  friend bool operator==(const VkelmSession&, const VkelmSession&) = default;
};
OLVEX_RECORD_DECLARE(VkelmSession)

// The platform session's tokens as the platform client hands them around.
struct SessionTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  friend bool operator==(const SessionTokens&, const SessionTokens&) = default;
};

// A wardrobe or skin-library entry of the platform.
struct VkelmTexture {
  std::string hash;
  std::string type;
  std::string name;
  std::string model;
  bool is_public = false;
  std::string uploader_name;
  std::optional<std::string> created_at;
  std::string url;
  bool collected = false;
  bool local_backup = false;
  std::optional<std::string> local_backup_id;
  friend bool operator==(const VkelmTexture&, const VkelmTexture&) = default;
};
OLVEX_RECORD_DECLARE(VkelmTexture)

// One message of a community game server's board. Read with the camelCase key or its
// snake_case second name for the two-word members; "metadata" is any JSON, written with its
// object keys in byte order.
struct VkelmServerMessage {
  std::uint64_t id = 0;
  std::uint64_t server_id = 0;
  std::string server_name;
  std::optional<std::string> server_address;
  std::string source_type;
  std::string sender;
  std::string content;
  std::optional<codec::SortedValue> metadata;
  std::string created_at;
  friend bool operator==(const VkelmServerMessage&, const VkelmServerMessage&) = default;
};
OLVEX_RECORD_DECLARE(VkelmServerMessage)

// One community game server with its messages, single-word keys only; "status" is any JSON,
// written like a message's metadata.
struct VkelmServerMessageGroup {
  std::uint64_t id = 0;
  std::string name;
  std::optional<std::string> address;
  std::optional<codec::SortedValue> status;
  std::vector<VkelmServerMessage> messages;
  friend bool operator==(const VkelmServerMessageGroup&, const VkelmServerMessageGroup&) = default;
};
OLVEX_RECORD_DECLARE(VkelmServerMessageGroup)

// One announcement, read and written with its snake_case keys only.
struct VkelmAnnouncement {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::string starts_at;
  std::optional<std::string> expires_at;
  friend bool operator==(const VkelmAnnouncement&, const VkelmAnnouncement&) = default;
};
OLVEX_RECORD_DECLARE(VkelmAnnouncement)

// One page of the skin library: the platform's total and the page's textures.
struct VkelmTexturePage {
  std::uint64_t total = 0;
  std::vector<VkelmTexture> items;
  friend bool operator==(const VkelmTexturePage&, const VkelmTexturePage&) = default;
};
OLVEX_RECORD_DECLARE(VkelmTexturePage)

}  // namespace olvex::account
