#include "account/vkelm_records.hpp"

#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(VkelmProgression, "VkelmProgression", Lenient,
                    field("experience", &VkelmProgression::experience, Defaulted),
                    field("level", &VkelmProgression::level, Defaulted),
                    field("maxLevel", &VkelmProgression::max_level, Defaulted, also("max_level")),
                    field("maxExperience", &VkelmProgression::max_experience, Defaulted, also("max_experience")),
                    field("levelStartExperience", &VkelmProgression::level_start_experience, Defaulted,
                          also("level_start_experience")),
                    field("nextLevelExperience", &VkelmProgression::next_level_experience, Defaulted,
                          also("next_level_experience")),
                    field("experienceIntoLevel", &VkelmProgression::experience_into_level, Defaulted,
                          also("experience_into_level")),
                    field("experienceForNextLevel", &VkelmProgression::experience_for_next_level, Defaulted,
                          also("experience_for_next_level")),
                    field("isMaxLevel", &VkelmProgression::is_max_level, Defaulted, also("is_max_level")),
                    field("checkinDays", &VkelmProgression::checkin_days, Defaulted, also("checkin_days")),
                    field("playTimeSeconds", &VkelmProgression::play_time_seconds, Defaulted,
                          also("play_time_seconds")));

OLVEX_RECORD_DEFINE(VkelmProfile, "VkelmProfile", Lenient,
                    field("id", &VkelmProfile::id, Defaulted, also("uuid")),
                    field("name", &VkelmProfile::name, Defaulted, also("username")),
                    field("selected", &VkelmProfile::selected, Defaulted));

OLVEX_RECORD_DEFINE(VkelmAccount, "VkelmAccount", Lenient,
                    field("subject", &VkelmAccount::subject, Required),
                    field("username", &VkelmAccount::username, Required),
                    field("avatarUrl", &VkelmAccount::avatar_url, Required),
                    field("userGroup", &VkelmAccount::user_group, Required),
                    field("pixelPoints", &VkelmAccount::pixel_points, Defaulted),
                    field("shellPoints", &VkelmAccount::shell_points, Defaulted),
                    field("profiles", &VkelmAccount::profiles, Required),
                    field("progression", &VkelmAccount::progression, Defaulted),
                    field("lastCheckin", &VkelmAccount::last_checkin, Defaulted),
                    field("playerId", &VkelmAccount::player_id, Defaulted));

OLVEX_RECORD_DEFINE(VkelmSession, "VkelmSession", Lenient,
                    field("accessToken", &VkelmSession::access_token, Required, also("access_token")),
                    field("refreshToken", &VkelmSession::refresh_token, Optional, also("refresh_token")));

OLVEX_RECORD_DEFINE(VkelmTexture, "VkelmTexture", Lenient,
                    field("hash", &VkelmTexture::hash, Required),
                    field("type", &VkelmTexture::type, Required),
                    field("name", &VkelmTexture::name, Required),
                    field("model", &VkelmTexture::model, Required),
                    field("isPublic", &VkelmTexture::is_public, Required, also("is_public")),
                    field("uploaderName", &VkelmTexture::uploader_name, Defaulted, also("uploader_name")),
                    field("createdAt", &VkelmTexture::created_at, Optional, also("created_at")),
                    field("url", &VkelmTexture::url, Required),
                    field("collected", &VkelmTexture::collected, Defaulted),
                    field("localBackup", &VkelmTexture::local_backup, Defaulted),
                    field("localBackupId", &VkelmTexture::local_backup_id, Defaulted));

OLVEX_RECORD_DEFINE(VkelmServerMessage, "VkelmServerMessage", Lenient,
                    field("id", &VkelmServerMessage::id, Required),
                    field("serverId", &VkelmServerMessage::server_id, Required, also("server_id")),
                    field("serverName", &VkelmServerMessage::server_name, Required, also("server_name")),
                    field("serverAddress", &VkelmServerMessage::server_address, Optional, also("server_address")),
                    field("sourceType", &VkelmServerMessage::source_type, Required, also("source_type")),
                    field("sender", &VkelmServerMessage::sender, Required),
                    field("content", &VkelmServerMessage::content, Required),
                    field("metadata", &VkelmServerMessage::metadata, Optional),
                    field("createdAt", &VkelmServerMessage::created_at, Required, also("created_at")));

OLVEX_RECORD_DEFINE(VkelmServerMessageGroup, "VkelmServerMessageGroup", Lenient,
                    field("id", &VkelmServerMessageGroup::id, Required),
                    field("name", &VkelmServerMessageGroup::name, Required),
                    field("address", &VkelmServerMessageGroup::address, Optional),
                    field("status", &VkelmServerMessageGroup::status, Optional),
                    field("messages", &VkelmServerMessageGroup::messages, Required));

OLVEX_RECORD_DEFINE(VkelmAnnouncement, "VkelmAnnouncement", Lenient,
                    field("id", &VkelmAnnouncement::id, Required),
                    field("title", &VkelmAnnouncement::title, Required),
                    field("content", &VkelmAnnouncement::content, Required),
                    field("starts_at", &VkelmAnnouncement::starts_at, Required),
                    field("expires_at", &VkelmAnnouncement::expires_at, Optional));

OLVEX_RECORD_DEFINE(VkelmTexturePage, "VkelmTexturePage", Lenient,
                    field("total", &VkelmTexturePage::total, Required),
                    field("items", &VkelmTexturePage::items, Required));

}  // namespace olvex::account
