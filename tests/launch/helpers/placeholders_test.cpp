// Filling argument templates: whole or not at all, every value put in once.

#include "launch/helpers/misc/placeholders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::launch {
namespace {

// The values form a chain on purpose: the version name holds the player name's placeholder, and
// the player name holds the game directory's. A second round of filling would turn either of them
// into "C:/games", which the table below would notice.
PlaceholderMap sample_placeholder_map() {
  LaunchParams params;
  params.natives_directory = "C:/games/versions/1.20.1/natives-windows-x86_64";
  params.game_directory = "C:/games";
  params.resolution_width = 854;
  params.resolution_height = 480;
  params.auth_player_name = "${game_directory}";
  params.version_name = "${auth_player_name}";
  return launch_params_to_map(params);
}

TEST(LaunchParamsToMap, EveryKeyWithItsText) {
  const PlaceholderMap map = sample_placeholder_map();
  // The sample sets six parameters, yet the map has all its keys: a parameter left unset still
  // gets an entry. Without one, a template naming it would come back unfilled as a whole.
  EXPECT_EQ(map.size(), 27u);
  EXPECT_EQ(map.at("demo"), "false");
  EXPECT_EQ(map.at("resolution_width"), "854");
  EXPECT_EQ(map.at("resolution_height"), "480");
  // None of these is set in the sample, so they show that keys do not depend on values.
  for (const char* key : {"quickPlayPath", "quickPlaySingleplayer", "quickPlayMultiplayer", "quickPlayRealms",
                          "classpath_separator", "user_properties", "clientid", "auth_xuid"}) {
    EXPECT_TRUE(map.contains(key)) << key;
  }
}

TEST(SubstitutePlaceholders, Table) {
  const PlaceholderMap map = sample_placeholder_map();
  struct Case {
    const char* in;
    const char* out;
  };
  // One unknown key leaves the whole text as it was, so "${game_directory}/${not_a_key}" keeps
  // even the part that could be filled. "${}" does not count as an unknown key: in
  // "${}${game_directory}" it stays as text and the rest is filled. The same goes for a dollar
  // sign without braces.
  const Case cases[] = {
      {"-Djava.library.path=${natives_directory}",
       "-Djava.library.path=C:/games/versions/1.20.1/natives-windows-x86_64"},
      {"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
       "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
      {"${resolution_width}x${resolution_height}", "854x480"},
      {"${game_directory}/${not_a_key}", "${game_directory}/${not_a_key}"},
      {"${}", "${}"},
      {"$game_directory", "$game_directory"},
      {"${}${game_directory}", "${}C:/games"},
      {"${game_directory}|${game_directory}", "C:/games|C:/games"},
      {"${game_directory", "${game_directory"},
      {"", ""},
      // A value holding a placeholder is put in as it is, never expanded again.
      {"--username ${auth_player_name}", "--username ${game_directory}"},
      {"${version_name}-${auth_player_name}", "${auth_player_name}-${game_directory}"},
  };
  // The string_view selects the overload for a single text; the one for lists is tested below.
  for (const Case& c : cases) EXPECT_EQ(substitute_placeholders(std::string_view(c.in), map), c.out) << c.in;
}

TEST(SubstitutePlaceholders, ListsKeepLengthAndOrder) {
  EXPECT_TRUE(substitute_placeholders(std::vector<std::string>{}, sample_placeholder_map()).empty());
  // With an empty map the items come back unchanged, and the one that cannot be filled is not
  // dropped.
  EXPECT_EQ(substitute_placeholders(std::vector<std::string>{"${game_directory}", "--demo", "${x}"}, {}),
            (std::vector<std::string>{"${game_directory}", "--demo", "${x}"}));
  EXPECT_EQ(substitute_placeholders(std::vector<std::string>{"--gameDir", "${game_directory}"}, sample_placeholder_map()),
            (std::vector<std::string>{"--gameDir", "C:/games"}));
}

}  // namespace
}  // namespace olvex::launch
