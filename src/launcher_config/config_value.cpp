#include "launcher_config/config_value.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/codec/api.hpp"

namespace olvex::launcher_config {

json::JsonResult<LauncherConfig> launcher_config_from_value(const json::Value& value) {
  LauncherConfig config;
  OLVEX_CHECK(codec::decode_value(value, config));
  return config;
}

json::JsonResult<json::Value> launcher_config_to_value(const LauncherConfig& config) {
  OLVEX_TRY(json::Value value, codec::encode_value(config));
  sort_object_keys(value);
  return value;
}

void sort_object_keys(json::Value& value) {
  if (value.is_array()) {
    for (json::Value& item : value.as_array()) sort_object_keys(item);
    return;
  }
  if (!value.is_object()) return;
  std::vector<std::pair<std::string, json::Value>> members;
  for (auto& [key, member] : value.as_object()) {
    sort_object_keys(member);
    members.emplace_back(key, std::move(member));
  }
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value::Object sorted;
  sorted.reserve(members.size());
  for (auto& [key, member] : members) sorted.insert_or_assign(std::move(key), std::move(member));
  value = json::Value(std::move(sorted));
}

}  // namespace olvex::launcher_config
