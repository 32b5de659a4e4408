#pragma once
// A new game profile on the platform:
//
//   create_vkelm_profile {name, skinHash?, capeHash?} -> VkelmProfile
//
// POST "/api/launcher/profiles" with {"cape_hash", "name", "skin_hash"} in that order, an
// absent hash as null, every text as the pages gave it. The stored account is not changed: it
// learns of the profile at its next fetch.

#include <optional>
#include <string>
#include <string_view>

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kProfilesPath = "/api/launcher/profiles";

json::Value vkelm_profile_body(std::string name, std::optional<std::string> skin_hash,
                               std::optional<std::string> cape_hash);

VkelmTask<VkelmProfile> create_vkelm_profile(shell::AppHandle app, std::string name,
                                             std::optional<std::string> skin_hash,
                                             std::optional<std::string> cape_hash);

}  // namespace olvex::account::helpers::vkelm
