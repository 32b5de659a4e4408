#pragma once
// The signed-in account brought up to date: the sync (profiles imported again as players, the
// account read again, the platform players and the account replaced, the platform's chosen
// profile made the launch player) and the daily check-in (counted by the platform, the account
// read back). Neither stores anything when meanwhile the member signed out or another member
// signed in: the answer is then EXPIRED.

#include <cstdint>
#include <string>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kCheckinPath = "/api/launcher/checkin";

// The platform's answer to a check-in: only these snake_case keys.
struct CheckinResponse {
  std::string message;
  std::uint32_t experience_gained = 0;
  friend bool operator==(const CheckinResponse&, const CheckinResponse&) = default;
};
OLVEX_RECORD_DECLARE(CheckinResponse)
json::Status decode_checkin(const json::Value& answer, CheckinResponse& out);

// The command's answer: "message", "experienceGained", "account".
struct VkelmCheckinResult {
  std::string message;
  std::uint32_t experience_gained = 0;
  VkelmAccount account;
  friend bool operator==(const VkelmCheckinResult&, const VkelmCheckinResult&) = default;
};
OLVEX_RECORD_DECLARE(VkelmCheckinResult)

VkelmTask<VkelmAccount> sync_vkelm_account(shell::AppHandle app);
VkelmTask<VkelmCheckinResult> checkin_vkelm_account(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm
