#include "launch/helpers/misc/placeholders.hpp"

#include <utility>

namespace olvex::launch {

PlaceholderMap launch_params_to_map(const LaunchParams& p) {
  return PlaceholderMap{
      {"game_assets", p.game_assets},
      {"assets_root", p.assets_root},
      {"assets_index_name", p.assets_index_name},
      {"game_directory", p.game_directory},
      {"version_name", p.version_name},
      {"version_type", p.version_type},
      {"natives_directory", p.natives_directory},
      {"launcher_name", p.launcher_name},
      {"launcher_version", p.launcher_version},
      {"primary_jar_name", p.primary_jar_name},
      {"primary_jar", p.primary_jar},
      {"auth_access_token", p.auth_access_token},
      {"auth_player_name", p.auth_player_name},
      {"user_type", p.user_type},
      {"auth_uuid", p.auth_uuid},
      {"clientid", p.clientid},
      {"auth_xuid", p.auth_xuid},
      {"user_properties", p.user_properties},
      {"library_directory", p.library_directory},
      {"classpath_separator", p.classpath_separator},
      {"demo", p.demo ? "true" : "false"},
      {"resolution_height", std::to_string(p.resolution_height)},
      {"resolution_width", std::to_string(p.resolution_width)},
      {"quickPlayPath", p.quick_play_path},
      {"quickPlaySingleplayer", p.quick_play_singleplayer},
      {"quickPlayMultiplayer", p.quick_play_multiplayer},
      {"quickPlayRealms", p.quick_play_realms},
  };
}

std::string substitute_placeholders(std::string_view argument, const PlaceholderMap& map) {
  std::string out;
  std::size_t copied = 0;
  std::size_t search = 0;
  while (true) {
    const std::size_t open = argument.find("${", search);
    if (open == std::string_view::npos) break;
    const std::size_t close = argument.find('}', open + 2);
    if (close == std::string_view::npos) break;
    if (close == open + 2) {  // "${}" is no placeholder
      search = open + 1;
      continue;
    }
    const auto found = map.find(std::string(argument.substr(open + 2, close - open - 2)));
    if (found == map.end()) return std::string(argument);
    out.append(argument, copied, open - copied);
    out += found->second;
    copied = close + 1;
    search = close + 1;
  }
  out.append(argument, copied);
  return out;
}

std::vector<std::string> substitute_placeholders(std::vector<std::string> arguments, const PlaceholderMap& map) {
  for (std::string& argument : arguments) argument = substitute_placeholders(argument, map);
  return arguments;
}

}  // namespace olvex::launch
