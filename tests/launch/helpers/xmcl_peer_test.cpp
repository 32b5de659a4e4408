// The command line against a second implementation: @xmcl/core (installed by `npm ci` in
// tests/peers from its lock file) generates the arguments of 1.8.9, 1.13 and 1.20.1 from the
// same version files and values. Each side's own extras are taken out before comparing: the
// peer's memory and garbage-collector options, its "-DlibraryDirectory", its own window-size
// and "-cp" arguments; ours: the launcher's JVM options before the version's, and the
// quick-play path option, which the launcher always enables and the peer never does. The peer
// leaves "${clientid}" and "${auth_xuid}" unfilled where the launcher puts empty texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "instance/version/client_info.hpp"
#include "launch/helpers/command_generator/command_line.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> without_pairs(std::vector<std::string> args, const std::set<std::string>& options) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (options.contains(args[i]) && i + 1 < args.size()) {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

std::set<std::string> split_classpath(const std::string& text) {
  std::set<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find(':', from);
    if (at == std::string::npos) at = text.size();
    out.insert(text.substr(from, at - from));
    from = at + 1;
  }
  return out;
}

TEST(XmclPeer, SameArgumentsFromTheSameVersionFiles) {
  if (!test::peer_installed("@xmcl/core")) GTEST_SKIP() << "run `npm ci` in tests/peers to compare with @xmcl/core";
  test::TempDir dir;
  const fs::path folder = dir.path() / "minecraft";
  const std::string options =
      R"({"javaPath":"java","gameProfile":{"name":"Steve","id":"0f8fad5bd9cb469fa16570867728950e"},)"
      R"("accessToken":"tok","versionType":"Olvex 1.2.3","launcherName":"Olvex 1.2.3","launcherBrand":"1.2.3",)"
      R"("resolution":{"width":854,"height":480},"nativeRoot":"/natives"})";
  for (const std::string id : {"1.8.9", "1.13", "1.20.1"}) {
    SCOPED_TRACE(id);
    const std::string text = test::read_data_file("mojang/versions/" + id + ".json");
    fs::create_directories(folder / "versions" / id);
    ASSERT_TRUE(utils::write_file_atomically(folder / "versions" / id / (id + ".json"), text));

    auto peer_json = test::run_node_json(test::peers_folder() / "xmcl_arguments.js", {folder.string(), id, options});
    ASSERT_TRUE(peer_json) << "node or @xmcl/core failed";
    std::vector<std::string> peer;
    for (const auto& v : peer_json->as_array()) peer.push_back(v.as_string());
    peer.erase(peer.begin());  // the Java executable

    LaunchingState state;
    state.client_info = *instance::version::read_client_info(text);
    state.selected_instance.name = id;
    state.selected_instance.version = id;
    state.selected_instance.version_path = folder / "versions" / id;
    state.selected_java.major_version = 17;
    state.game_config.performance.auto_mem_allocation = false;
    state.game_config.game_window.resolution.width = 854;
    state.game_config.game_window.resolution.height = 480;
    account::PlayerInfo player;
    player.name = "Steve";
    player.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    player.player_type = account::PlayerType::Microsoft;
    player.access_token = "tok";
    state.selected_player = player;
    CommandLineInputs in;
    in.game_dir = folder;
    in.assets_dir = folder / "assets";
    in.libraries_dir = folder / "libraries";
    in.natives_dir = "/natives";
    in.launcher_version = "1.2.3";
    in.older_than_quick_play = [] { return false; };
    in.system = RuleSystem{.profile = platform::linux_profile(), .os_version = "6.1.0"};
    auto ours = generate_command_line(state, in);
    ASSERT_TRUE(ours) << ours.error().message;

    const std::string main_class = *state.client_info.main_class;
    const auto peer_main = std::find(peer.begin(), peer.end(), main_class);
    const auto our_main = std::find(ours->arguments.begin(), ours->arguments.end(), main_class);
    ASSERT_NE(peer_main, peer.end());
    ASSERT_NE(our_main, ours->arguments.end());

    // Game arguments.
    std::vector<std::string> peer_game(peer_main + 1, peer.end());
    for (std::string& a : peer_game) {
      if (a == "${clientid}" || a == "${auth_xuid}") a.clear();
    }
    const std::set<std::string> window{"--width", "--height", "--quickPlayPath"};
    EXPECT_EQ(without_pairs(std::vector<std::string>(our_main + 1, ours->arguments.end()), window),
              without_pairs(peer_game, window));

    // The version's JVM options: ours start at the first one the version file names.
    std::vector<std::string> peer_jvm;
    std::set<std::string> peer_classpath;
    for (auto it = peer.begin(); it != peer_main; ++it) {
      if (*it == "-cp") {
        peer_classpath = split_classpath(*++it);
        continue;
      }
      if (it->starts_with("-Xmx") || it->starts_with("-XX:") || it->starts_with("-DlibraryDirectory=")) continue;
      peer_jvm.push_back(*it);
    }
    const auto version_jvm = std::find_if(ours->arguments.begin(), our_main, [](const std::string& a) {
      return a.starts_with("-Djava.library.path=") || a.starts_with("-XX:HeapDumpPath=");
    });
    std::vector<std::string> our_jvm(version_jvm, our_main);
    if (our_jvm.size() > 0 && our_jvm.front().starts_with("-XX:HeapDumpPath=")) {
      // The peer gives the heap-dump option only on Windows.
      our_jvm.erase(our_jvm.begin());
    }
    EXPECT_GE(peer_jvm.size(), 3u) << "the comparison must not be vacuous";
    EXPECT_GT(peer_game.size(), 10u);
    EXPECT_GT(peer_classpath.size(), 10u);
    EXPECT_EQ(our_jvm, peer_jvm);

    // The class path, as sets: the peer orders it its own way.
    const std::set<std::string> our_classpath(ours->classpath.begin(), ours->classpath.end());
    EXPECT_EQ(our_classpath, peer_classpath);
  }
}

}  // namespace
}  // namespace olvex::launch
