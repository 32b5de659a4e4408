#include "launch/helpers/command_generator/command_line.hpp"

#include <cstdio>
#include <span>
#include <unordered_set>
#include <utility>

#include "account/account_error.hpp"
#include "instance/helpers/game_version.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "launch/helpers/file_validator/library_artifacts.hpp"
#include "launch/helpers/misc/authlib_injector_path.hpp"
#include "launch/helpers/misc/placeholders.hpp"
#include "launch/models/launch_error.hpp"
#include "launcher_config/launcher_config.hpp"
#include "platform/system_resources.hpp"
#include "utils/blank_text.hpp"
#include "utils/image/base64.hpp"
#include "utils/shell_words.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024ull * 1024;

std::vector<std::string> split_at_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    i = text.find_first_not_of(" \t\r\n\f\v", i);
    if (i == std::string_view::npos) return words;
    const std::size_t end = text.find_first_of(" \t\r\n\f\v", i);
    words.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (end == std::string_view::npos) return words;
    i = end;
  }
}

std::vector<std::string> split_at_each_space(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(' ', from);
    out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

utils::Result<std::vector<fs::path>, utils::OlvexError> build_library_classpath(
    const std::vector<LibrariesValue>& libraries, const fs::path& libraries_dir, const RuleSystem& system) {
  std::vector<LibrariesValue> kept;
  kept.reserve(libraries.size());
  for (const LibrariesValue& library : libraries) {
    if (!rules_allow(library.rules, FeaturesInfo{}, system)) continue;
    if (library.natives) continue;
    kept.push_back(library);
  }
  std::vector<fs::path> out;
  for (const LibrariesValue& library : merge_libraries_keep_newest(kept, {})) {
    std::string relative;
    if (library.downloads && library.downloads->artifact && !library.downloads->artifact->path.empty()) {
      relative = library.downloads->artifact->path;
    } else {
      auto converted = convert_library_name_to_path(library.name);
      if (!converted) return utils::fail(std::move(converted).error());
      relative = std::move(*converted);
    }
    auto full = library_path_under(libraries_dir, relative);
    if (!full) return utils::fail(std::move(full).error());
    out.push_back(std::move(*full));
  }
  return out;
}

std::string server_address(const launcher_config::GameConfig& config,
                           const std::optional<std::string>& quick_play_multiplayer) {
  if (quick_play_multiplayer) return *quick_play_multiplayer;
  if (config.game_server.auto_join) return config.game_server.server_url;
  return {};
}

utils::Result<CommandLine, utils::OlvexError> generate_command_line(const LaunchingState& state,
                                                                    const CommandLineInputs& in) {
  if (!state.selected_player) return utils::fail(utils::OlvexError(account::AccountError::NotFound));
  const account::PlayerInfo& player = *state.selected_player;
  const instance::Instance& instance = state.selected_instance;
  const launcher_config::GameConfig& config = state.game_config;
  const instance::version::McClientInfo& client = state.client_info;
  const int java_major = state.selected_java.major_version;

  const fs::path client_jar = instance.version_path / (instance.name + ".jar");
  const std::string client_jar_text = client_jar.string();

  CommandLine line;
  {
    auto libraries = build_library_classpath(client.libraries, in.libraries_dir, in.system);
    if (!libraries) return utils::fail(std::move(libraries).error());
    // The paths passed the folder check, so they hold no empty or "." parts: equal paths are
    // equal texts.
    std::unordered_set<std::string> seen;
    seen.reserve(libraries->size());
    for (fs::path& path : *libraries) {
      if (!seen.insert(path.native()).second) continue;
      line.classpath.push_back(path.string());
    }
    line.classpath.push_back(client_jar_text);
  }

  const std::string address = server_address(config, in.quick_play_multiplayer);
  const std::string& launcher_version = in.launcher_version;
  const std::string launcher_name = "Olvex " + launcher_version;

  LaunchParams params;
  params.game_assets = (in.assets_dir / "virtual" / "legacy").string();
  params.assets_root = in.assets_dir.string();
  params.assets_index_name = client.asset_index.id;
  params.game_directory = in.game_dir.string();
  params.version_name = instance.name;
  params.version_type = config.game_window.custom_info.empty() ? launcher_name : config.game_window.custom_info;
  params.natives_directory = in.natives_dir.string();
  params.launcher_name = launcher_name;
  params.launcher_version = launcher_version;
  params.primary_jar_name = instance.name + ".jar";
  params.primary_jar = client_jar_text;
  params.auth_access_token = player.access_token.value_or("");
  params.auth_player_name = player.name;
  params.user_type = "msa";
  params.auth_uuid = player.uuid.simple();
  params.user_properties = "{}";
  params.library_directory = in.libraries_dir.string();
  params.classpath_separator = std::string(in.system.profile.classpath_separator);
  params.demo = false;
  params.resolution_height = config.game_window.resolution.height;
  params.resolution_width = config.game_window.resolution.width;
  params.quick_play_singleplayer = in.quick_play_singleplayer.value_or("");
  params.quick_play_multiplayer = address;

  std::vector<std::string>& args = line.arguments;
  std::uint64_t max_mib = config.performance.max_mem_allocation;
  if (config.performance.auto_mem_allocation) {
    auto suggested = in.suggested_max_alloc();
    if (!suggested) return utils::fail(utils::OlvexError(std::move(suggested).error()));
    max_mib = *suggested / kMiB;
  }
  args.push_back("-Xmx" + std::to_string(max_mib) + "m");
  if (const std::uint32_t perm = config.advanced.jvm.java_permanent_generation_space; perm != 0) {
    args.push_back((java_major >= 8 ? "-XX:MetaspaceSize=" : "-XX:PermSize=") + std::to_string(perm) + "m");
  }
  append(args, split_at_blanks(config.advanced.jvm.args));
  args.emplace_back("-Dfile.encoding=UTF-8");
  if (java_major >= 19) {
    args.emplace_back("-Dstdout.encoding=UTF-8");
    args.emplace_back("-Dstderr.encoding=UTF-8");
  } else {
    args.emplace_back("-Dsun.stdout.encoding=UTF-8");
    args.emplace_back("-Dsun.stderr.encoding=UTF-8");
  }
  args.emplace_back("-Djava.rmi.server.useCodebaseOnly=true");
  args.emplace_back("-Dcom.sun.jndi.rmi.object.trustURLCodebase=false");
  args.emplace_back("-Dcom.sun.jndi.cosnaming.object.trustURLCodebase=false");
  if (!config.advanced.workaround.no_jvm_args) {
    args.push_back("-Dminecraft.client.jar=" + client_jar_text);
    args.emplace_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
    args.emplace_back("-Dfml.ignorePatchDiscrepancies=true");
  }
  if (player.player_type != account::PlayerType::Microsoft && state.auth_server_meta) {
    if (!player.auth_server_url) return utils::fail(utils::OlvexError(LaunchError::AuthServerNotFound));
    auto jar = in.authlib_injector_jar();
    if (!jar) return utils::fail(utils::OlvexError(std::move(jar).error()));
    const std::string& meta = *state.auth_server_meta;
    args.push_back("-javaagent:" + jar->string() + "=" + *player.auth_server_url);
    args.emplace_back("-Dauthlibinjector.side=client");
    args.push_back("-Dauthlibinjector.yggdrasil.prefetched=" +
                   utils::image::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size())));
  }

  const PlaceholderMap map = launch_params_to_map(params);
  FeaturesInfo features;
  features.is_demo_user = false;
  features.has_custom_resolution = true;
  features.has_quick_plays_support = true;
  const bool singleplayer = in.quick_play_singleplayer && !utils::blank(*in.quick_play_singleplayer);
  features.is_quick_play_singleplayer = singleplayer;
  features.is_quick_play_multiplayer = !singleplayer && !utils::blank(address);
  features.is_quick_play_realms = false;

  if (client.arguments) {
    std::vector<std::string> jvm = filter_arguments_by_rules(client.arguments->jvm, features, in.system);
    for (std::size_t i = 0; i < jvm.size(); ++i) {
      if (jvm[i] != "-cp") continue;
      if (i + 1 >= jvm.size() || jvm[i + 1] != "${classpath}") {
        return utils::fail(utils::OlvexError("Unsupported explicit component classpath; expected -cp ${classpath}"));
      }
      jvm.erase(jvm.begin() + static_cast<std::ptrdiff_t>(i), jvm.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
    append(args, substitute_placeholders(std::move(jvm), map));
  } else {
    std::vector<std::string> jvm{"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"};
    // Only a Windows system may be told that it runs Windows 10; a Linux kernel 10.x must not.
    if (in.system.profile.os_name == "windows" && in.platform_version.starts_with("10.")) {
      jvm.emplace_back("-Dos.name=Windows 10");
      jvm.emplace_back("-Dos.version=10.0");
    }
    jvm.emplace_back("-Djava.library.path=${natives_directory}");
    jvm.emplace_back("-Dminecraft.launcher.brand=${launcher_name}");
    jvm.emplace_back("-Dminecraft.launcher.version=${launcher_version}");
    append(args, substitute_placeholders(std::move(jvm), map));
  }

  if (!client.main_class) return utils::fail(utils::OlvexError(instance::InstanceError::MainClassNotFound));
  args.push_back(*client.main_class);

  if (client.arguments) {
    append(args, substitute_placeholders(filter_arguments_by_rules(client.arguments->game, features, in.system), map));
  } else {
    if (!client.minecraft_arguments) return utils::fail(utils::OlvexError(instance::InstanceError::ClientJsonParseError));
    append(args, substitute_placeholders(split_at_each_space(*client.minecraft_arguments), map));
  }

  if (!address.empty() && in.older_than_quick_play()) {
    const std::size_t colon = address.find(':');
    args.emplace_back("--server");
    args.push_back(address.substr(0, colon));
    args.emplace_back("--port");
    args.push_back(colon == std::string::npos ? "25565" : address.substr(colon + 1));
  }
  if (config.game_window.resolution.fullscreen) args.emplace_back("--fullscreen");
  if (const std::string& extra = config.advanced.custom_commands.minecraft_argument; !utils::blank(extra)) {
    if (auto words = utils::split_shell_words(extra)) {
      append(args, std::move(*words));
    } else {
      std::fputs("[Warn] Failed to parse minecraftArgument\n", stderr);
    }
  }
  return line;
}

boost::asio::awaitable<utils::Result<CommandLine, utils::OlvexError>> launch_command_generator(
    shell::AppHandle app, std::optional<std::string> quick_play_singleplayer,
    std::optional<std::string> quick_play_multiplayer) {
  auto config = launcher_config::get_launcher_config(app.state<launcher_config::ManagedLauncherConfig>());
  if (!config) co_return utils::fail(std::move(config).error());
  LaunchingState state;
  {
    auto queue = app.state<ManagedLaunchingQueue>().lock();
    if (!queue) co_return utils::fail(utils::OlvexError(queue.error()));
    if ((*queue)->empty()) co_return utils::fail(utils::OlvexError(LaunchError::LaunchingStateNotFound));
    state = (*queue)->back();
  }
  if (!state.selected_player) co_return utils::fail(utils::OlvexError(account::AccountError::NotFound));
  using Kind = instance::InstanceSubdirType;
  const Kind kinds[] = {Kind::Root, Kind::Assets, Kind::Libraries, Kind::NativeLibraries};
  auto dirs = instance::get_instance_subdir_paths(app, state.selected_instance, kinds);
  if (!dirs || dirs->size() != 4) {
    co_return utils::fail(utils::OlvexError(instance::InstanceError::InstanceNotFoundById));
  }
  CommandLineInputs inputs;
  inputs.game_dir = (*dirs)[0];
  inputs.assets_dir = (*dirs)[1];
  inputs.libraries_dir = (*dirs)[2];
  inputs.natives_dir = (*dirs)[3];
  inputs.launcher_version = config->basic_info.launcher_version;
  inputs.platform_version = config->basic_info.platform_version;
  inputs.quick_play_singleplayer = std::move(quick_play_singleplayer);
  inputs.quick_play_multiplayer = std::move(quick_play_multiplayer);
  inputs.suggested_max_alloc = []() -> utils::Result<std::uint64_t, std::string> {
    auto info = platform::retrieve_memory_info_inner();
    if (!info) return utils::fail(std::move(info).error());
    return info->suggested_max_alloc;
  };
  inputs.authlib_injector_jar = [&app] { return get_authlib_injector_jar_path(app.paths()); };
  inputs.system = current_rule_system();
  bool older = false;
  if (!server_address(state.game_config, inputs.quick_play_multiplayer).empty()) {
    auto comparing = instance::compare_game_versions(app, state.selected_instance.version, "23w14a", false);
    older = co_await std::move(comparing) < 0;
  }
  inputs.older_than_quick_play = [older] { return older; };
  co_return generate_command_line(state, inputs);
}

}  // namespace olvex::launch
