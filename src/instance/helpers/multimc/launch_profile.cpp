/*
 * Builds the launch record in two stages that the caller runs in order. The first folds the
 * ordered patches and the instance.cfg overrides into arguments, main class and asset index
 * without touching the disk. The second works on the same ResolvedComponents: it resolves library
 * entries, settles the client jar, adds the ForgeWrapper properties and writes the side files.
 * Between the two the caller must have stored the folded record in components.profile and set its
 * id, since the client jar is named after it.
 */
#include "instance/helpers/multimc/launch_profile.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "instance/helpers/client_profile_unify.hpp"
#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/version/library_names.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/file_fault.hpp"
#include "utils/io_error.hpp"
#include "utils/logging/logger.hpp"
#include "utils/shell_words.hpp"

namespace olvex::instance::helpers::multimc {

namespace fs = std::filesystem;
using utils::fail;
using version::ArgumentsItemDefault;
using version::McClientInfo;

namespace {

std::string message(std::string_view text) { return std::string(kMultiMcPrefix) + std::string(text); }

// Ignores ASCII case, so "True" and "TRUE" count; "1", "yes" or text with blanks around it do not.
bool equals_true(std::string_view text) {
  return text.size() == 4 && std::equal(text.begin(), text.end(), "true",
                                        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// Splits a single argument string into words by shell quoting rules. Text that cannot be split,
// such as an unclosed quote, is an error for the whole profile rather than a partial list.
utils::Result<std::vector<std::string>, std::string> words_of(std::string_view text) {
  auto words = utils::split_shell_words(text, /*comments=*/true);
  if (!words) return fail(message("malformed quoted arguments"));
  return std::move(*words);
}

// Drops the values that would run a command; an item left without values goes altogether.
void drop_command_options(std::vector<ArgumentsItemDefault>& jvm) {
  for (ArgumentsItemDefault& item : jvm) {
    std::erase_if(item.value, [](const std::string& value) {
      if (!is_command_running_jvm_option(value)) return false;
      // The log gets the option name up to its "=", not the command. The "=" is always found,
      // because both prefixes matched above contain it.
      OLVEX_LOG_WARN(kMiscLogTarget, "Dropped a JVM option of an imported MultiMC instance that runs a command: {}",
                     value.substr(0, value.find('=') + 1));
      return true;
    });
  }
  std::erase_if(jvm, [](const ArgumentsItemDefault& item) { return item.value.empty(); });
}

version::FeaturesInfo feature(bool singleplayer) {
  version::FeaturesInfo features;
  if (singleplayer) {
    features.is_quick_play_singleplayer = true;
  } else {
    features.is_quick_play_multiplayer = true;
  }
  return features;
}

fs::path library_file(const fs::path& libraries_dir, const std::string& relative) { return libraries_dir / relative; }

}  // namespace

// HotSpot runs the text after these options as a command, on a fatal error or on the first
// OutOfMemoryError.
bool is_command_running_jvm_option(std::string_view option) {
  return option.starts_with("-XX:OnError=") || option.starts_with("-XX:OnOutOfMemoryError=");
}

// Folds the patches in the order given, so that order is part of the input. Main class, type and
// Java requirements are replaced by each later patch that sets them, JVM arguments pile up, and
// traits form a set. Version and asset index are read from "net.minecraft" alone. Libraries are
// left to build_multimc_launch_profile.
utils::Result<McClientInfo, std::string> multimc_profile_from_components(const ResolvedComponents& components,
                                                                          const platform::PlatformProfile& platform) {
  McClientInfo record;
  version::ComponentLaunchProfile launch;
  launch.platform = platform.platform_text();
  std::vector<ArgumentsItemDefault> game;
  std::vector<ArgumentsItemDefault> jvm;
  std::vector<std::string> tweakers;
  std::set<std::string> traits;
  bool has_game = false;
  for (const Patch& patch : components.patches) {
    if (patch.uid == "net.minecraft") {
      has_game = true;
      record.client_version = patch.version;
      if (patch.asset_index) {
        record.asset_index.id = patch.asset_index->id;
        record.asset_index.sha1 = patch.asset_index->sha1;
        record.asset_index.size = patch.asset_index->size;
        record.asset_index.total_size = patch.asset_index->total_size;
        record.asset_index.url = patch.asset_index->url;
        record.assets = patch.asset_index->id;
      }
    }
    if (patch.main_class) record.main_class = patch.main_class;
    if (patch.type) record.type = *patch.type;
    traits.insert(patch.traits.begin(), patch.traits.end());
    if (patch.minecraft_arguments) {
      OLVEX_TRY(const std::vector<std::string> words, words_of(*patch.minecraft_arguments));
      // The single-string form replaces all game arguments gathered so far, while the structured
      // form below appends. If one patch gives "--a 1" and a later one "--b 2", the list ends as
      // "--b", "2". A patch with both forms keeps its own structured arguments after its words.
      game.clear();
      for (const std::string& word : words) game.push_back(ArgumentsItemDefault::plain(word));
    }
    if (patch.arguments) {
      game.insert(game.end(), patch.arguments->game.begin(), patch.arguments->game.end());
      jvm.insert(jvm.end(), patch.arguments->jvm.begin(), patch.arguments->jvm.end());
    }
    for (const std::string& arg : patch.jvm_args) jvm.push_back(ArgumentsItemDefault::plain(arg));
    if (patch.compatible_java_majors) launch.compatible_java_majors = *patch.compatible_java_majors;
    if (patch.compatible_java_name) launch.compatible_java_name = patch.compatible_java_name;
    for (const std::string& tweaker : patch.tweakers) {
      // A repeated tweaker moves to the end instead of appearing twice: A, B, then A again gives
      // B, A.
      std::erase(tweakers, tweaker);
      tweakers.push_back(tweaker);
    }
  }
  if (!has_game || !record.main_class || record.asset_index.url.empty()) {
    return fail(message("missing Minecraft component, mainClass or assetIndex"));
  }
  // Added after the loop, because a later patch's minecraft_arguments would have cleared them from
  // the list.
  for (const std::string& tweaker : tweakers) {
    game.push_back(ArgumentsItemDefault::plain("--tweakClass"));
    game.push_back(ArgumentsItemDefault::plain(tweaker));
  }
  // One row for each quick-play trait: the trait that asks for it, the flag and its placeholder
  // value, and which feature the rule tests.
  struct QuickPlay {
    std::string_view trait;
    std::string_view flag;
    std::string_view placeholder;
    bool singleplayer;
  };
  static constexpr QuickPlay kQuickPlay[] = {
      {"feature:is_quick_play_singleplayer", "--quickPlaySingleplayer", "${quickPlaySingleplayer}", true},
      {"feature:is_quick_play_multiplayer", "--quickPlayMultiplayer", "${quickPlayMultiplayer}", false},
  };
  for (const QuickPlay& row : kQuickPlay) {
    if (!traits.contains(std::string(row.trait))) continue;
    // If a patch already passes this flag, nothing is added, so the flag is not given twice.
    const bool present = std::any_of(game.begin(), game.end(), [&](const ArgumentsItemDefault& item) {
      return std::find(item.value.begin(), item.value.end(), row.flag) != item.value.end();
    });
    if (present) continue;
    ArgumentsItemDefault item;
    item.value = {std::string(row.flag), std::string(row.placeholder)};
    version::InstructionRule rule;
    // The allow rule ties the pair to the quick-play feature, so flag and placeholder are meant
    // for launches where that feature is on.
    rule.action = "allow";
    rule.features = feature(row.singleplayer);
    item.rules.push_back(std::move(rule));
    game.push_back(std::move(item));
  }
  for (const char* property : {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
                               "-Dminecraft.launcher.version=${launcher_version}"}) {
    jvm.push_back(ArgumentsItemDefault::plain(property));
  }
  const InstanceCfg& cfg = components.instance_cfg;
  if (!cfg.empty()) {
    const auto override_args = cfg.find("OverrideJavaArgs");
    const auto jvm_args = cfg.find("JvmArgs");
    // Both keys are needed: JvmArgs without OverrideJavaArgs set to true is ignored. The words go
    // after the patches' JVM arguments and the properties above.
    if (override_args != cfg.end() && equals_true(override_args->second) && jvm_args != cfg.end()) {
      OLVEX_TRY(const std::vector<std::string> words, words_of(jvm_args->second));
      for (const std::string& word : words) jvm.push_back(ArgumentsItemDefault::plain(word));
    }
    const auto override_commands = cfg.find("OverrideCommands");
    if (override_commands != cfg.end() && equals_true(override_commands->second)) {
      // Commands switched on in the imported instance are refused, not silently dropped, and the
      // error names the key. A blank command counts as none.
      for (const char* key : {"PreLaunchCommand", "PostExitCommand", "WrapperCommand"}) {
        const auto command = cfg.find(key);
        if (command != cfg.end() && !utils::trim(command->second).empty()) {
          return fail(message(std::string("imported ") + key + " requires manual configuration"));
        }
      }
    }
  }
  // Has to follow the last addition to `jvm`, so that options from patches and from JvmArgs both
  // pass through it.
  drop_command_options(jvm);
  version::LaunchArgumentTemplate arguments;
  arguments.game = std::move(game);
  arguments.jvm = std::move(jvm);
  record.arguments = std::move(arguments);
  record.component_profile = std::move(launch);
  return record;
}

// Reads profile.libraries and the component profile's maven_files, so both must be filled in
// before the call. A profile without a ForgeWrapper library is left unchanged; one that has it but
// no installer is an error.
utils::Result<void, std::string> forgewrapper_installer_args(McClientInfo& profile) {
  static constexpr std::string_view kForgeWrapper = "io.github.zekerzhayard:ForgeWrapper:";
  const bool wrapped = std::any_of(profile.libraries.begin(), profile.libraries.end(),
                                   [](const version::LibrariesValue& library) { return library.name.starts_with(kForgeWrapper); });
  if (!wrapped) return utils::ok;
  // Matches by repository path, for example
  // "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar".
  const auto installer = [](const version::DownloadsArtifact& artifact) {
    return artifact.path.ends_with("-installer.jar") &&
           (artifact.path.starts_with("net/minecraftforge/") || artifact.path.starts_with("net/neoforged/"));
  };
  std::optional<std::string> found;
  if (profile.component_profile) {
    // Maven files are searched before the libraries, and the first match wins; the library loop
    // below does not run once one is found.
    for (const auto& file : profile.component_profile->maven_files) {
      if (installer(file)) {
        found = file.path;
        break;
      }
    }
  }
  for (std::size_t i = 0; !found && i < profile.libraries.size(); ++i) {
    const auto& downloads = profile.libraries[i].downloads;
    if (downloads && downloads->artifact && installer(*downloads->artifact)) found = downloads->artifact->path;
  }
  if (!found) return fail(message("ForgeWrapper installer is missing"));
  if (!profile.arguments) profile.arguments.emplace();
  // The ${...} parts are stored as written, as placeholders. The installer path is relative to the
  // library directory, hence the prefix in front of it.
  for (std::string property : {std::string("-Dforgewrapper.librariesDir=${library_directory}"),
                               std::string("-Dforgewrapper.minecraft=${primary_jar}"),
                               "-Dforgewrapper.installer=${library_directory}/" + *found}) {
    profile.arguments->jvm.push_back(ArgumentsItemDefault::plain(std::move(property)));
  }
  return utils::ok;
}

utils::Result<void, std::string> build_multimc_launch_profile(ResolvedComponents& components, const PackFileSource& pack,
                                                              const fs::path& libraries_dir, const fs::path& version_dir,
                                                              const LibraryTarget& target, utils::FileOps& ops) {
  McClientInfo& profile = components.profile;
  // Shared by all the merge calls below, including the one for the main jar, and passed to the
  // snapshot at the end.
  std::vector<LocalLibrary> locals;
  std::vector<version::LibrariesValue> libraries;
  std::vector<version::DownloadsArtifact> maven_files;
  const codec::SortedValue* main_jar = nullptr;
  for (const Patch& patch : components.patches) {
    for (const auto* list : {&patch.libraries, &patch.plus_libraries}) {
      for (const codec::SortedValue& entry : *list) {
        OLVEX_TRY(auto resolved, merge_multimc_libraries(entry.value, pack, libraries_dir, locals, target, ops));
        // An entry may resolve to nothing without being an error; it then adds no library.
        if (resolved) libraries.push_back(std::move(*resolved));
      }
    }
    for (const codec::SortedValue& entry : patch.maven_files) {
      OLVEX_TRY(auto resolved, merge_multimc_libraries(entry.value, pack, libraries_dir, locals, target, ops));
      if (resolved && resolved->downloads && resolved->downloads->artifact) {
        // Maven files are resolved like libraries but kept in a list of their own, so they do not
        // end up in profile.libraries.
        maven_files.push_back(std::move(*resolved->downloads->artifact));
      }
    }
    // Points into components.patches, which must not change until the main jar is resolved below.
    // The last patch that names a main jar wins.
    if (patch.main_jar) main_jar = &*patch.main_jar;
  }
  profile.libraries = version::merge_libraries_keep_newest(libraries, {});
  if (main_jar == nullptr) return fail(message("missing mainJar"));
  OLVEX_TRY(auto jar, merge_multimc_libraries(main_jar->value, pack, libraries_dir, locals, target, ops));
  if (!jar || !jar->downloads || !jar->downloads->artifact) return fail(message("missing mainJar artifact"));
  const version::DownloadsArtifact& artifact = *jar->downloads->artifact;
  // No address means the jar's file is already under the libraries directory. It is copied to
  // "<id>.jar" in the version directory, since there is nothing to download later.
  if (artifact.url.empty()) {
    if (auto made = utils::create_dir_all(version_dir, ops); !made) {
      return fail(utils::wrap_file_fault(std::move(made).error(), version_dir).to_string());
    }
    auto bytes = utils::read_file(library_file(libraries_dir, artifact.path));
    if (!bytes) return fail(utils::wrap_file_fault(std::move(bytes).error(), library_file(libraries_dir, artifact.path)).to_string());
    const fs::path client = version_dir / (profile.id + ".jar");
    if (auto written = utils::write_file_atomically(client, *bytes, ops); !written) {
      return fail(utils::wrap_file_fault(std::move(written).error(), client, version_dir).to_string());
    }
  }
  version::DownloadsValue client;
  client.sha1 = artifact.sha1;
  client.size = artifact.size;
  client.url = artifact.url;
  // Stored even when the address is empty: the caller requires a "client" entry and takes the
  // empty address to mean that no download is needed.
  profile.downloads.insert_or_assign("client", std::move(client));
  if (!profile.component_profile) profile.component_profile.emplace();
  profile.component_profile->maven_files = std::move(maven_files);
  // Runs after both profile.libraries and maven_files are in place, as it searches them for the
  // installer.
  OLVEX_CHECK(forgewrapper_installer_args(profile));
  // The earlier creation happens only for a local main jar, so the directory may not exist yet
  // when the side files are written.
  if (auto made = utils::create_dir_all(version_dir, ops); !made) {
    return fail(utils::wrap_file_fault(std::move(made).error(), version_dir).to_string());
  }
  modpack::ComponentSnapshot snapshot;
  snapshot.mmc_pack.value = components.mmc_pack;
  snapshot.instance_cfg = components.instance_cfg;
  for (const auto& [uid, document] : components.local_patches) snapshot.local_patches[uid].value = document;
  // Moved out after the last merge call, so a local library used as the main jar can be in the
  // list too.
  snapshot.local_libraries = std::move(locals);
  if (auto written = modpack::write_multimc_side_files(version_dir, multimc_patches_value(components.patches), snapshot, ops);
      !written) {
    return fail(std::move(written).error().to_string());
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers::multimc
