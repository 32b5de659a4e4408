#pragma once
// The values that fill "${key}" placeholders in argument templates, and the substitution.
// An argument is filled whole or left as it is: one key the map lacks keeps the argument
// unchanged. Values are put in once; a value that itself holds "${...}" (a player name, a
// path) is never expanded again.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olvex::launch {

struct LaunchParams {
  std::string game_assets;
  std::string assets_root;
  std::string assets_index_name;
  std::string game_directory;
  std::string version_name;
  std::string version_type;
  std::string natives_directory;
  std::string launcher_name;
  std::string launcher_version;
  std::string primary_jar_name;
  std::string primary_jar;
  std::string auth_access_token;
  std::string auth_player_name;
  std::string user_type;
  std::string auth_uuid;
  std::string clientid;
  std::string auth_xuid;
  std::string user_properties;
  std::string library_directory;
  std::string classpath_separator;
  bool demo = false;
  std::uint32_t resolution_height = 0;
  std::uint32_t resolution_width = 0;
  std::string quick_play_path;
  std::string quick_play_singleplayer;
  std::string quick_play_multiplayer;
  std::string quick_play_realms;
};

using PlaceholderMap = std::unordered_map<std::string, std::string>;

// Every field under its placeholder key; the flag as "true"/"false", the numbers in decimal.
PlaceholderMap launch_params_to_map(const LaunchParams& params);

// One argument: every "${key}" (key: one or more characters other than "}") replaced by its
// value in a single pass over the original, or the argument unchanged when a key is unknown.
std::string substitute_placeholders(std::string_view argument, const PlaceholderMap& map);
std::vector<std::string> substitute_placeholders(std::vector<std::string> arguments, const PlaceholderMap& map);

}  // namespace olvex::launch
