#pragma once
// What the tunnel core runs with: the user's bypass list brought to one form, the names of the
// 28 WARP nodes and the core's configuration built from the WARP device.

#include <cstdint>
#include <string>
#include <vector>

#include "accelerator/ipv6/warp_device.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

inline constexpr std::size_t kMaxBypassRules = 128;
inline constexpr std::string_view kSelectGroup = "OLVEX-WARP";
inline constexpr std::string_view kAutoGroup = "Auto";

// Trimmed, lower-cased, checked (a domain, or an address range in CIDR form), empty entries
// and repeats dropped, first-seen order kept.
utils::Result<std::vector<std::string>, std::string> normalize_bypass_rules(const std::vector<std::string>& rules);

// "endpoint:port" for each of the four MASQUE endpoints and seven ports, endpoint by endpoint;
// with `with_auto`, "Auto" first.
std::vector<std::string> core_node_names(bool with_auto);

// The configuration as a value; written with sorted keys (core_config_text).
utils::Result<json::Value, std::string> build_core_config(const WarpDevice& device, const std::vector<std::string>& bypass,
                                                          std::uint16_t controller_port, std::uint16_t mixed_port,
                                                          const std::string& controller_secret);

// The configuration's file text: every object's keys in ascending byte order, indented by two
// spaces.
std::string core_config_text(const json::Value& config);

}  // namespace olvex::accelerator::ipv6
