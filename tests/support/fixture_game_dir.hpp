#pragma once
// A game directory with one instance of each kind the instance-management tests meet: vanilla,
// Fabric, Forge with its install profile, one whose campus modpack install waits for its game
// client, and one imported from MultiMC (tests/data/game_dir/README.md). Each instance's
// "olvexcfg.json" carries a fixed id, so tests name instances without listing them first.
//
//   const fs::path game_dir = test::make_fixture_game_dir(tmp / "games");
//   test::write_launcher_config(data_home, {{"Fixture", game_dir}});
//   // start the launcher with XDG_DATA_HOME=data_home

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olvex::test {

struct FixtureInstance {
  std::string_view id;
  std::string_view folder;        // under "versions", also the version JSON's id
  std::string_view game_version;  // what the client jar's "version.json" names
};

inline constexpr FixtureInstance kFixtureVanilla{"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e01", "1.20.1", "1.20.1"};
inline constexpr FixtureInstance kFixtureFabric{"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e02", "fabric-loader-0.14.21-1.20.1",
                                                "1.20.1"};
inline constexpr FixtureInstance kFixtureForge{"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e03", "1.20.1-forge-47.3.0", "1.20.1"};
inline constexpr FixtureInstance kFixtureCampusPending{"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e04", "campus-pack", "1.20.1"};
inline constexpr FixtureInstance kFixtureMultiMc{"0b6f3e2a-1c4d-4e5f-8a9b-1a2b3c4d5e05", "mmc-pack", "1.16.5"};

inline constexpr FixtureInstance kFixtureInstances[] = {kFixtureVanilla, kFixtureFabric, kFixtureForge,
                                                        kFixtureCampusPending, kFixtureMultiMc};

// Copies the fixture into `dest` (which must not exist yet) and gives every instance its client
// jar. Answers `dest`. Fails the running test when the copy fails.
std::filesystem::path make_fixture_game_dir(const std::filesystem::path& dest);

// Turns the fixture's campus instance into what a campus install leaves before its game client
// arrives: a campus origin in its "olvexcfg.json", its install record, and no version JSON or
// client jar. Answers its folder.
std::filesystem::path strip_campus_instance_to_pending(const std::filesystem::path& game_dir);

// <dest>/versions/<folder>
std::filesystem::path fixture_version_path(const std::filesystem::path& game_dir, const FixtureInstance& instance);

// A small client jar whose "version.json" names `game_version`, written to `path`.
void write_fixture_client_jar(const std::filesystem::path& path, std::string_view game_version);

// Writes "<data_home>/Olvex/olvex.conf.json" naming these game directories (label, folder) and
// nothing else, so every other setting keeps its default.
void write_launcher_config(const std::filesystem::path& data_home,
                           const std::vector<std::pair<std::string, std::filesystem::path>>& game_dirs);

}  // namespace olvex::test
