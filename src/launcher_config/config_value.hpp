#pragma once
// The whole configuration as a parsed JSON value, the form in which settings are shared by
// code. Inside the value every object lists its keys in ascending byte order, unlike the file
// and the replies, which keep declaration order.

#include "launcher_config/launcher_config.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/value.hpp"

namespace olvex::launcher_config {

// The record rebuilt from a received value, by the same rules as the file's text; nothing is
// normalised. No side effect besides the log line of a dropped discover source.
json::JsonResult<LauncherConfig> launcher_config_from_value(const json::Value& value);

// Fails only on a path that is not UTF-8.
json::JsonResult<json::Value> launcher_config_to_value(const LauncherConfig& config);

}  // namespace olvex::launcher_config
