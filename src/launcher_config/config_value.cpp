#include "launcher_config/config_value.hpp"

#include "utils/codec/api.hpp"
#include "utils/json/sorted_writer.hpp"

namespace olvex::launcher_config {

json::JsonResult<LauncherConfig> launcher_config_from_value(const json::Value& value) {
  LauncherConfig config;
  OLVEX_CHECK(codec::decode_value(value, config));
  return config;
}

json::JsonResult<json::Value> launcher_config_to_value(const LauncherConfig& config) {
  OLVEX_TRY(json::Value value, codec::encode_value(config));
  json::sort_keys(value);
  return value;
}

}  // namespace olvex::launcher_config
