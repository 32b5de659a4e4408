/*
 * Maps the platform account, its profiles, its progression and its session to and from their keyed
 * form. The account nests the profile and progression records, so a change to either one's keys
 * also changes how an account reads. The session is a record of its own and is not part of the
 * account.
 */
#include "account/vkelm_records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::account {

// A partial object is enough: {"level": 3, "max_level": 50} sets those two and leaves the rest at
// 0 or false. The numbers are taken as given, with no check that they agree. Both levels are
// 8-bit, so 255 is the highest they hold.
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

// The second names here are other words, not snake_case forms: {"uuid": "a1"} sets id to "a1".
OLVEX_RECORD_DEFINE(VkelmProfile, "VkelmProfile", Lenient,
                    field("id", &VkelmProfile::id, Defaulted, also("uuid")),
                    field("name", &VkelmProfile::name, Defaulted, also("username")),
                    field("selected", &VkelmProfile::selected, Defaulted));

// No second names here: "avatar_url" would not stand in for the required "avatarUrl". An empty
// "profiles" list is accepted, a missing one is not.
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

// A session without a refresh token still reads, with that member unset; one without an access
// token fails.
OLVEX_RECORD_DEFINE(VkelmSession, "VkelmSession", Lenient,
                    field("accessToken", &VkelmSession::access_token, Required, also("access_token")),
                    field("refreshToken", &VkelmSession::refresh_token, Optional, also("refresh_token")));

}  // namespace olvex::account
