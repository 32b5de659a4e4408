// The game's command line: every fixture version file (loader files merged over their game
// version) under the Linux profile, and the edge cases of the generation under the Windows
// profile.

#include "launch/helpers/command_generator/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "instance/version/client_info.hpp"
#include "launch/helpers/file_validator/library_artifacts.hpp"
#include "platform/system_resources.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using instance::version::McClientInfo;

constexpr std::uint64_t kCmdMiB = 1024ull * 1024;

McClientInfo client_from_data(const std::string& relative) {
  auto read = instance::version::read_client_info(test::read_data_file(relative));
  EXPECT_TRUE(read) << relative;
  return read ? *read : McClientInfo{};
}

// A loader's version file over its game's: the loader's libraries first (the newer of two
// versions of one library wins), arguments appended to the game's, the loader's main class.
McClientInfo merged_over(McClientInfo loader, const McClientInfo& game) {
  McClientInfo out = game;
  out.id = loader.id;
  out.libraries = merge_libraries_keep_newest(loader.libraries, game.libraries);
  if (loader.main_class) out.main_class = loader.main_class;
  if (loader.arguments) {
    if (!out.arguments) out.arguments.emplace();
    out.arguments->game.insert(out.arguments->game.end(), loader.arguments->game.begin(), loader.arguments->game.end());
    out.arguments->jvm.insert(out.arguments->jvm.end(), loader.arguments->jvm.begin(), loader.arguments->jvm.end());
  }
  if (loader.minecraft_arguments) out.minecraft_arguments = loader.minecraft_arguments;
  return out;
}

account::PlayerInfo cmd_offline_player() {
  account::PlayerInfo player;
  player.name = "Steve";
  player.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  player.player_type = account::PlayerType::Offline;
  player.access_token = "offline-token";
  player.auth_server_url = "http://127.0.0.1:18080/api/yggdrasil";
  return player;
}

LaunchingState cmd_state(McClientInfo client, int java_major = 17) {
  LaunchingState state;
  state.id = 1;
  state.selected_instance.name = client.id;
  state.selected_instance.version = client.id;
  state.selected_instance.version_path = fs::path("/games/versions") / client.id;
  state.selected_java.major_version = java_major;
  state.game_config.performance.auto_mem_allocation = false;
  state.game_config.performance.max_mem_allocation = 2048;
  state.game_config.game_window.resolution.width = 854;
  state.game_config.game_window.resolution.height = 480;
  state.client_info = std::move(client);
  state.selected_player = cmd_offline_player();
  return state;
}

CommandLineInputs cmd_inputs(platform::PlatformProfile profile, std::string os_version) {
  CommandLineInputs in;
  in.game_dir = "/games";
  in.assets_dir = "/games/assets";
  in.libraries_dir = "/games/libraries";
  in.natives_dir = "/games/versions/x/natives";
  in.launcher_version = "1.2.3";
  in.platform_version = os_version;
  in.suggested_max_alloc = []() -> utils::Result<std::uint64_t, std::string> { return 4096 * kCmdMiB; };
  in.authlib_injector_jar = []() -> utils::Result<fs::path, std::string> {
    return fs::path("/data/authlib-injector.jar");
  };
  in.older_than_quick_play = [] { return true; };
  in.system = RuleSystem{.profile = profile, .os_version = std::move(os_version)};
  return in;
}

std::ptrdiff_t index_of(const std::vector<std::string>& args, std::string_view text) {
  const auto found = std::find(args.begin(), args.end(), text);
  return found == args.end() ? -1 : found - args.begin();
}

bool has_prefix(const std::vector<std::string>& args, std::string_view prefix) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

struct FixtureCase {
  const char* name;
  std::vector<const char*> files;  // the loader's file first, then its game's
  bool modern;                     // an "arguments" version file
};

TEST(CommandLineFixtures, EveryVersionUnderLinux) {
  const std::vector<FixtureCase> cases = {
      {"b1.7.3", {"mojang/versions/b1.7.3.json"}, false},
      {"1.6.4", {"mojang/versions/1.6.4.json"}, false},
      {"1.8.9", {"mojang/versions/1.8.9.json"}, false},
      {"1.12.2", {"mojang/versions/1.12.2.json"}, false},
      {"1.13", {"mojang/versions/1.13.json"}, true},
      {"1.16.5", {"mojang/versions/1.16.5.json"}, true},
      {"1.20.1", {"mojang/versions/1.20.1.json"}, true},
      {"1.21.4", {"mojang/versions/1.21.4.json"}, true},
      {"24w14a", {"mojang/versions/24w14a.json"}, true},
      {"26.2", {"mojang/versions/26.2.json"}, true},
      {"3D Shareware v1.34", {"mojang/versions/3D Shareware v1.34.json"}, true},
      {"fabric 1.20.1",
       {"loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json", "mojang/versions/1.20.1.json"},
       true},
      {"forge 1.20.1", {"loaders/forge/1.20.1-47.3.0/version.json", "mojang/versions/1.20.1.json"}, true},
      // The game versions these two build on (1.21.1, 1.7.10) are not among the fixtures: their
      // own files stand alone.
      {"neoforge 21.1.200", {"loaders/neoforge/21.1.200/version.json"}, true},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    McClientInfo client = client_from_data(c.files[0]);
    if (c.files.size() > 1) client = merged_over(std::move(client), client_from_data(c.files[1]));
    CommandLineInputs in = cmd_inputs(platform::linux_profile(), "10.0.1");
    in.quick_play_multiplayer = "mc.example.org:25570";
    auto line = generate_command_line(cmd_state(client), in);
    ASSERT_TRUE(line) << line.error().message;
    const auto& args = line->arguments;
    const auto& cp = line->classpath;

    ASSERT_FALSE(cp.empty());
    EXPECT_EQ(cp.back(), (fs::path("/games/versions") / client.id / (client.id + ".jar")).string());
    std::vector<std::string> sorted = cp;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a class-path entry twice";
    for (std::size_t i = 0; i + 1 < cp.size(); ++i) {
      EXPECT_TRUE(cp[i].starts_with("/games/libraries/")) << cp[i];
      EXPECT_EQ(cp[i].find("natives-windows"), std::string::npos) << cp[i];
      EXPECT_EQ(cp[i].find("natives-macos"), std::string::npos) << cp[i];
      EXPECT_EQ(cp[i].find("natives-osx"), std::string::npos) << cp[i];
    }

    const std::ptrdiff_t main = index_of(args, *client.main_class);
    ASSERT_GE(main, 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), *client.main_class), 1) << *client.main_class;
    EXPECT_EQ(args[0], "-Xmx2048m");
    EXPECT_EQ(index_of(args, "-cp"), -1);
    EXPECT_EQ(index_of(args, "--demo"), -1);
    // Every placeholder is filled, but the session of the oldest versions, which no launch
    // value stands for: that argument goes to the game as written.
    for (const std::string& a : args) {
      if (a == "${auth_session}") continue;
      EXPECT_EQ(a.find("${"), std::string::npos) << a;
    }
    EXPECT_FALSE(has_prefix(args, "-Dos.name=")) << "a Linux kernel 10.x is no Windows 10";
    // The player reaches the game (a loader's file standing alone has no game arguments of
    // its own for it).
    if (c.files.size() > 1 || std::string_view(c.files[0]).starts_with("mojang/")) {
      EXPECT_GT(index_of(args, "Steve"), main);
    }
    // The agent: an offline player carrying no server metadata gets none.
    EXPECT_FALSE(has_prefix(args, "-javaagent:"));
    // Java 17 reads the console encoding from the older property names.
    EXPECT_NE(index_of(args, "-Dsun.stdout.encoding=UTF-8"), -1);

    if (!c.modern) {
      EXPECT_NE(index_of(args, "-Djava.library.path=/games/versions/x/natives"), -1);
      EXPECT_NE(index_of(args, "-Dminecraft.launcher.brand=Olvex 1.2.3"), -1);
      EXPECT_LT(index_of(args, "-Djava.library.path=/games/versions/x/natives"), main);
    }
    // Games older than 23w14a are told the server through --server/--port.
    const std::ptrdiff_t server = index_of(args, "--server");
    ASSERT_GT(server, main);
    EXPECT_EQ(args[server + 1], "mc.example.org");
    EXPECT_EQ(args[server + 2], "--port");
    EXPECT_EQ(args[server + 3], "25570");
  }
}

TEST(CommandLineFixtures, ModernGameArgumentsAndLoaderOptions) {
  {
    SCOPED_TRACE("1.20.1");
    auto line = generate_command_line(cmd_state(client_from_data("mojang/versions/1.20.1.json")),
                                      cmd_inputs(platform::linux_profile(), "6.1.0"));
    ASSERT_TRUE(line) << line.error().message;
    const auto& args = line->arguments;
    const std::ptrdiff_t width = index_of(args, "--width");
    ASSERT_GE(width, 0) << "the window size is always included";
    EXPECT_EQ(args[width + 1], "854");
    EXPECT_EQ(args[index_of(args, "--height") + 1], "480");
    const std::ptrdiff_t quick = index_of(args, "--quickPlayPath");
    ASSERT_GE(quick, 0);
    EXPECT_EQ(args[quick + 1], "");
    EXPECT_EQ(index_of(args, "--quickPlayMultiplayer"), -1);
    EXPECT_EQ(args[index_of(args, "--uuid") + 1], "0f8fad5bd9cb469fa16570867728950e");
    EXPECT_EQ(args[index_of(args, "--userType") + 1], "msa");
    EXPECT_EQ(args[index_of(args, "--accessToken") + 1], "offline-token");
    EXPECT_EQ(args[index_of(args, "--assetIndex") + 1], "5");
    EXPECT_NE(index_of(args, "-Djava.library.path=/games/versions/x/natives"), -1);
    // LWJGL's Linux natives are class-path jars here; the Windows and macOS ones are not.
    EXPECT_TRUE(std::any_of(line->classpath.begin(), line->classpath.end(),
                            [](const std::string& p) { return p.ends_with("lwjgl-3.3.1-natives-linux.jar"); }));
  }
  {
    SCOPED_TRACE("forge 1.20.1");
    const McClientInfo client = merged_over(client_from_data("loaders/forge/1.20.1-47.3.0/version.json"),
                                            client_from_data("mojang/versions/1.20.1.json"));
    auto line = generate_command_line(cmd_state(client), cmd_inputs(platform::linux_profile(), "6.1.0"));
    ASSERT_TRUE(line) << line.error().message;
    const auto& args = line->arguments;
    const std::ptrdiff_t module_path = index_of(args, "-p");
    ASSERT_GE(module_path, 0);
    EXPECT_TRUE(args[module_path + 1].starts_with(
        "/games/libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar:/games/libraries/cpw/"))
        << args[module_path + 1];
    EXPECT_NE(index_of(args, "-DlibraryDirectory=/games/libraries"), -1);
    EXPECT_NE(index_of(args, "forgeclient"), -1);
    EXPECT_EQ(args[index_of(args, "cpw.mods.bootstraplauncher.BootstrapLauncher") - 1],
              "jdk.naming.dns/com.sun.jndi.dns=java.naming");
  }
}

// ---- Windows profile: the generation's edge cases -------------------------------------------

McClientInfo modern_client(const std::string& jvm_json = R"(["-Djava.library.path=${natives_directory}","-cp","${classpath}"])") {
  McClientInfo client;
  const std::string text = R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main","assetIndex":{"id":"5"},
    "arguments":{"jvm":)" + jvm_json + R"(,"game":["--username","${auth_player_name}","--gameDir","${game_directory}",
      {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
      {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
       "value":["--width","${resolution_width}","--height","${resolution_height}"]},
      {"rules":[{"action":"allow","features":{"has_quick_plays_support":true}}],"value":["--quickPlayPath","${quickPlayPath}"]},
      {"rules":[{"action":"allow","features":{"is_quick_play_singleplayer":true}}],
       "value":["--quickPlaySingleplayer","${quickPlaySingleplayer}"]},
      {"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],
       "value":["--quickPlayMultiplayer","${quickPlayMultiplayer}"]}]},
    "libraries":[
      {"name":"a:one:1.0","downloads":{"artifact":{"path":"a/one/1.0/one-1.0.jar","url":"","sha1":"","size":0}}},
      {"name":"a:one:1.0","downloads":{"artifact":{"path":"a/one/1.0/one-1.0.jar","url":"","sha1":"","size":0}}},
      {"name":"a:mac:1.0","rules":[{"action":"allow","os":{"name":"osx"}}]},
      {"name":"a:nat:1.0","natives":{"windows":"natives-windows"}},
      {"name":"b:c:2.0"}]})";
  EXPECT_TRUE(codec::decode_text(text, client));
  return client;
}

utils::Result<CommandLine, utils::OlvexError> generate_windows(const LaunchingState& state,
                                                               CommandLineInputs in = cmd_inputs(
                                                                   platform::windows_profile(), "10.0.19045")) {
  return generate_command_line(state, in);
}

TEST(CommandLineWindows, ClassPathAndFeatureGuardedArguments) {
  auto line = generate_windows(cmd_state(modern_client()));
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(line->classpath, (std::vector<std::string>{"/games/libraries/a/one/1.0/one-1.0.jar",
                                                       "/games/libraries/b/c/2.0/c-2.0.jar",
                                                       "/games/versions/1.20.1/1.20.1.jar"}));
  const auto& args = line->arguments;
  EXPECT_EQ(index_of(args, "-cp"), -1);
  EXPECT_EQ(index_of(args, "${classpath}"), -1);
  EXPECT_EQ(index_of(args, "--demo"), -1);
  EXPECT_NE(index_of(args, "--width"), -1);
  EXPECT_EQ(args[index_of(args, "--quickPlayPath") + 1], "");
  EXPECT_EQ(index_of(args, "--quickPlaySingleplayer"), -1);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 11),
            (std::vector<std::string>{"-Xmx2048m", "-Dfile.encoding=UTF-8", "-Dsun.stdout.encoding=UTF-8",
                                      "-Dsun.stderr.encoding=UTF-8", "-Djava.rmi.server.useCodebaseOnly=true",
                                      "-Dcom.sun.jndi.rmi.object.trustURLCodebase=false",
                                      "-Dcom.sun.jndi.cosnaming.object.trustURLCodebase=false",
                                      "-Dminecraft.client.jar=/games/versions/1.20.1/1.20.1.jar",
                                      "-Dfml.ignoreInvalidMinecraftCertificates=true",
                                      "-Dfml.ignorePatchDiscrepancies=true",
                                      "-Djava.library.path=/games/versions/x/natives"}));
}

TEST(CommandLineWindows, ClientJarStaysLastWhenALibraryHasItsPath) {
  McClientInfo client = modern_client();
  client.libraries.back().downloads.emplace().artifact.emplace().path = "1.20.1/1.20.1.jar";
  CommandLineInputs in = cmd_inputs(platform::windows_profile(), "10.0.19045");
  in.libraries_dir = "/games/versions";
  auto line = generate_windows(cmd_state(client), in);
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(line->classpath, (std::vector<std::string>{"/games/versions/a/one/1.0/one-1.0.jar",
                                                       "/games/versions/1.20.1/1.20.1.jar",
                                                       "/games/versions/1.20.1/1.20.1.jar"}));

  // A library path that climbs out of the libraries folder never reaches the class path.
  client.libraries.back().downloads->artifact->path = "../versions/1.20.1/1.20.1.jar";
  auto refused = generate_windows(cmd_state(client));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "INVALID_SOURCE_PATH");
}

TEST(CommandLineWindows, ServerAndQuickPlay) {
  struct Case {
    const char* name;
    bool auto_join;
    std::optional<std::string> singleplayer;
    std::optional<std::string> multiplayer;
    bool older;
    std::vector<std::string> tail;  // what follows the game's own arguments
    bool quick_multi;
    bool quick_single;
  };
  const std::vector<Case> cases = {
      {"configured with port", true, std::nullopt, std::nullopt, true,
       {"--server", "play.example", "--port", "25570"}, true, false},
      {"quick-play server without port", false, std::nullopt, "mc.example", true,
       {"--server", "mc.example", "--port", "25565"}, true, false},
      {"empty quick-play server turns automatic join off", true, std::nullopt, "", true, {}, false, false},
      {"23w14a and later join through quick play", true, std::nullopt, std::nullopt, false, {}, true, false},
      {"a world wins over the server", true, "My World", std::nullopt, true,
       {"--server", "play.example", "--port", "25570"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchingState state = cmd_state(modern_client());
    state.game_config.game_server.auto_join = c.auto_join;
    state.game_config.game_server.server_url = "play.example:25570";
    CommandLineInputs in = cmd_inputs(platform::windows_profile(), "10.0.19045");
    in.quick_play_singleplayer = c.singleplayer;
    in.quick_play_multiplayer = c.multiplayer;
    int asked = 0;
    in.older_than_quick_play = [&] {
      ++asked;
      return c.older;
    };
    auto line = generate_windows(state, in);
    ASSERT_TRUE(line) << line.error().message;
    const auto& args = line->arguments;
    const std::ptrdiff_t qp = index_of(args, "--quickPlayPath");
    std::ptrdiff_t end_of_game = qp + 2;
    if (c.quick_single) end_of_game += 2;
    if (c.quick_multi) end_of_game += 2;
    EXPECT_EQ(std::vector<std::string>(args.begin() + end_of_game, args.end()), c.tail);
    EXPECT_EQ(index_of(args, "--quickPlayMultiplayer") != -1, c.quick_multi);
    EXPECT_EQ(index_of(args, "--quickPlaySingleplayer") != -1, c.quick_single);
    if (c.quick_single) {
      EXPECT_EQ(args[index_of(args, "--quickPlaySingleplayer") + 1], "My World");
    }
    if (c.quick_multi && c.multiplayer) {
      EXPECT_EQ(args[index_of(args, "--quickPlayMultiplayer") + 1], *c.multiplayer);
    }
  }
}

TEST(CommandLineWindows, JvmOptionsByJavaVersionMemoryAndSettings) {
  struct Case {
    int java;
    std::uint32_t perm;
    bool auto_memory;
    std::vector<std::string> expected_present;
    std::vector<std::string> expected_absent;
  };
  const std::vector<Case> cases = {
      {8, 256, false, {"-XX:MetaspaceSize=256m", "-Dsun.stdout.encoding=UTF-8"}, {"-XX:PermSize=256m"}},
      {7, 256, false, {"-XX:PermSize=256m"}, {"-XX:MetaspaceSize=256m"}},
      {17, 0, true, {"-Xmx2867m", "-Dsun.stderr.encoding=UTF-8"}, {"-Dstdout.encoding=UTF-8", "-Xmx2048m"}},
      {21, 0, false, {"-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8"}, {"-Dsun.stdout.encoding=UTF-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.java);
    LaunchingState state = cmd_state(modern_client(), c.java);
    state.game_config.advanced.jvm.java_permanent_generation_space = c.perm;
    state.game_config.performance.auto_mem_allocation = c.auto_memory;
    CommandLineInputs in = cmd_inputs(platform::windows_profile(), "10.0.19045");
    // 4 GiB available: 80 % of 3.5 GiB.
    in.suggested_max_alloc = []() -> utils::Result<std::uint64_t, std::string> {
      return platform::suggested_max_alloc(4096 * kCmdMiB);
    };
    auto line = generate_windows(state, in);
    ASSERT_TRUE(line) << line.error().message;
    for (const auto& a : c.expected_present) EXPECT_NE(index_of(line->arguments, a), -1) << a;
    for (const auto& a : c.expected_absent) EXPECT_EQ(index_of(line->arguments, a), -1) << a;
  }
}

TEST(CommandLineWindows, UserArgumentsJvmAtBlanksGameByShellRules) {
  LaunchingState state = cmd_state(modern_client());
  state.game_config.advanced.jvm.args = "  -Dpath=\"C:/Program Files\"\t-Xss2M ";
  state.game_config.advanced.custom_commands.minecraft_argument = "--extra \"C:/Program Files\" 'it''s'";
  state.game_config.game_window.resolution.fullscreen = true;
  state.game_config.advanced.workaround.no_jvm_args = true;
  auto line = generate_windows(state);
  ASSERT_TRUE(line);
  const auto& args = line->arguments;
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 4),
            (std::vector<std::string>{"-Dpath=\"C:/Program", "Files\"", "-Xss2M"}));
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--fullscreen", "--extra", "C:/Program Files", "its"}));
  EXPECT_FALSE(has_prefix(args, "-Dminecraft.client.jar="));
  EXPECT_EQ(index_of(args, "-Dfml.ignorePatchDiscrepancies=true"), -1);

  state.game_config.advanced.custom_commands.minecraft_argument = "--extra \"unclosed";
  testing::internal::CaptureStderr();
  auto warned = generate_windows(state);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(warned);
  EXPECT_EQ(err, "[Warn] Failed to parse minecraftArgument\n");
  EXPECT_EQ(warned->arguments.back(), "--fullscreen");
}

TEST(CommandLineWindows, OlderFormSplitsAtEverySpaceAndTellsWindows10) {
  McClientInfo client;
  ASSERT_TRUE(codec::decode_text(R"({"id":"1.6.4","mainClass":"net.minecraft.client.main.Main",
      "assetIndex":{"id":"legacy"},"libraries":[],
      "minecraftArguments":"--username ${auth_player_name}  --assetsDir ${game_assets} --x ${unknown_key} "})",
                                 client));
  struct Case {
    const char* platform_version;
    platform::PlatformProfile profile;
    bool told_windows_10;
  };
  const Case cases[] = {{"10.0.19045", platform::windows_profile(), true},
                        {"6.1.7601", platform::windows_profile(), false},
                        {"10.0.1", platform::linux_profile(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform_version);
    auto line = generate_command_line(cmd_state(client), cmd_inputs(c.profile, c.platform_version));
    ASSERT_TRUE(line) << line.error().message;
    const auto& args = line->arguments;
    const std::ptrdiff_t main = index_of(args, "net.minecraft.client.main.Main");
    EXPECT_EQ(std::vector<std::string>(args.begin() + main + 1, args.end()),
              (std::vector<std::string>{"--username", "Steve", "", "--assetsDir", "/games/assets/virtual/legacy", "--x",
                                        "${unknown_key}", ""}));
    const std::ptrdiff_t heap = index_of(
        args, "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
    ASSERT_GE(heap, 0);
    if (c.told_windows_10) {
      EXPECT_EQ(args[heap + 1], "-Dos.name=Windows 10");
      EXPECT_EQ(args[heap + 2], "-Dos.version=10.0");
    } else {
      EXPECT_FALSE(has_prefix(args, "-Dos.name="));
    }
    EXPECT_EQ(args[main - 1], "-Dminecraft.launcher.version=1.2.3");
  }
}

TEST(CommandLineWindows, InjectorAgentByPlayerKind) {
  struct Case {
    const char* name;
    account::PlayerType type;
    bool has_meta;
    bool has_url;
    const char* error;  // null: success
    bool agent;
  };
  const Case cases[] = {
      {"offline with metadata", account::PlayerType::Offline, true, true, nullptr, true},
      {"offline without metadata", account::PlayerType::Offline, false, true, nullptr, false},
      {"external server without its address", account::PlayerType::ThirdParty, true, false, "AUTH_SERVER_NOT_FOUND",
       false},
      {"microsoft with metadata", account::PlayerType::Microsoft, true, true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchingState state = cmd_state(modern_client());
    state.selected_player->player_type = c.type;
    if (!c.has_url) state.selected_player->auth_server_url.reset();
    if (c.has_meta) state.auth_server_meta = R"({"meta":{"serverName":"x"}})";
    auto line = generate_windows(state);
    if (c.error != nullptr) {
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(line) << line.error().message;
    const std::ptrdiff_t agent = index_of(line->arguments, "-javaagent:/data/authlib-injector.jar=http://127.0.0.1:18080/api/yggdrasil");
    EXPECT_EQ(agent != -1, c.agent);
    if (c.agent) {
      EXPECT_EQ(line->arguments[agent + 1], "-Dauthlibinjector.side=client");
      EXPECT_EQ(line->arguments[agent + 2],
                "-Dauthlibinjector.yggdrasil.prefetched=eyJtZXRhIjp7InNlcnZlck5hbWUiOiJ4In19");
    }
  }
}

TEST(CommandLineWindows, Failures) {
  struct Case {
    const char* name;
    std::function<void(LaunchingState&)> change;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no player", [](LaunchingState& s) { s.selected_player.reset(); }, "NOT_FOUND"},
      {"no main class", [](LaunchingState& s) { s.client_info.main_class.reset(); }, "MAIN_CLASS_NOT_FOUND"},
      {"no arguments of either form", [](LaunchingState& s) { s.client_info.arguments.reset(); },
       "CLIENT_JSON_PARSE_ERROR"},
      {"-cp last", [](LaunchingState& s) { s.client_info = modern_client(R"(["-cp"])"); },
       "Unsupported explicit component classpath; expected -cp ${classpath}"},
      {"-cp with another path", [](LaunchingState& s) { s.client_info = modern_client(R"(["-cp","x.jar"])"); },
       "Unsupported explicit component classpath; expected -cp ${classpath}"},
      {"library name with an empty artifact", [](LaunchingState& s) { s.client_info.libraries.back().name = "g::1.0"; },
       "INVALID_SOURCE_PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchingState state = cmd_state(modern_client());
    c.change(state);
    auto line = generate_windows(state);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message, c.error);
  }
}

}  // namespace
}  // namespace olvex::launch
