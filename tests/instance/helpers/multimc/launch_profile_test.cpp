// The version file folded from ordered component patches, and the launch profile completed from
// it: libraries, the client jar, ForgeWrapper's properties and the side files.

#include <fstream>

#include <gtest/gtest.h>

#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/helpers/multimc/launch_profile.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

namespace fs = std::filesystem;

// Reports a parse failure without ending the test, since the fatal ASSERT macros cannot be used in
// a function that returns a value. The caller then goes on with an empty Patch.
Patch patch(std::string_view text) {
  auto read = multimc_component_patch_deserialize_text(text);
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error());
  return read ? *read : Patch{};
}

// The smallest patch that folds on its own, used as the first patch in most tests. Keep mainJar as
// the last key, on a new line with two spaces before it: other tests cut the text at that key to
// replace or remove it, and a failed search would leave the text uncut.
const char* kGame = R"({"uid": "net.minecraft", "version": "1.20.1", "mainClass": "net.minecraft.client.main.Main",
  "assetIndex": {"id": "5", "sha1": "ab", "size": 1, "totalSize": 2, "url": "https://piston-meta/5.json"},
  "arguments": {"game": ["--username", "${auth_player_name}"], "jvm": ["-Xss1M"]},
  "mainJar": {"name": "com.mojang:minecraft:1.20.1:client", "downloads": {"artifact": {"url": "https://piston-data/client.jar", "sha1": "cd", "size": 9}}}})";

// Flattens the unconditional items into one list of words, so tests compare the order of the
// arguments without caring how they were grouped into items. Items with rules are skipped and have
// to be checked separately.
std::vector<std::string> plain_values(const std::vector<version::ArgumentsItemDefault>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (item.rules.empty()) out.insert(out.end(), item.value.begin(), item.value.end());
  }
  return out;
}

// Runs only the folding step, with no files involved. The Windows profile is passed explicitly, so
// the expected platform and rule results do not depend on the machine that runs the tests.
utils::Result<version::McClientInfo, std::string> fold(std::vector<Patch> patches, InstanceCfg cfg = {}) {
  ResolvedComponents components;
  components.patches = std::move(patches);
  components.instance_cfg = std::move(cfg);
  return multimc_profile_from_components(components, platform::windows_profile());
}

// The fold adds these after the JVM arguments of the patches and before the JvmArgs of the
// instance, so each expected list is built in that order.
const std::vector<std::string> kLauncherProperties = {"-Djava.library.path=${natives_directory}",
                                                      "-Dminecraft.launcher.brand=${launcher_name}",
                                                      "-Dminecraft.launcher.version=${launcher_version}"};

TEST(MultiMcProfileTest, FoldsPatchesInOrder) {
  auto record = fold({patch(kGame),
                      patch(R"({"uid": "a", "version": "1", "mainClass": "first", "type": "release", "+tweakers": ["A", "B"],
                                "compatibleJavaMajors": [8], "+jvmArgs": ["-Da=1"]})"),
                      patch(R"({"uid": "b", "version": "1", "mainClass": "second", "+tweakers": ["A"],
                                "compatibleJavaMajors": [17, 21], "compatibleJavaName": "java-runtime-gamma",
                                "assetIndex": {"id": "other", "url": "https://x/"}})")});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->client_version, "1.20.1");
  // A later assetIndex does not displace the one from the Minecraft patch, unlike mainClass, where
  // the last patch wins.
  EXPECT_EQ(record->assets, "5");
  EXPECT_EQ(record->asset_index.url, "https://piston-meta/5.json");
  EXPECT_EQ(record->asset_index.total_size, 2);
  EXPECT_EQ(record->main_class, "second");
  EXPECT_EQ(record->type, "release");
  // A repeated tweaker moves to the end instead of appearing twice: A, B followed by A gives B, A.
  // Each one becomes a --tweakClass pair after the ordinary game arguments.
  EXPECT_EQ(plain_values(record->arguments->game),
            (std::vector<std::string>{"--username", "${auth_player_name}", "--tweakClass", "B", "--tweakClass", "A"}));
  std::vector<std::string> jvm = {"-Xss1M", "-Da=1"};
  jvm.insert(jvm.end(), kLauncherProperties.begin(), kLauncherProperties.end());
  EXPECT_EQ(plain_values(record->arguments->jvm), jvm);
  ASSERT_TRUE(record->component_profile);
  EXPECT_EQ(record->component_profile->platform, "windows-x86_64");
  // The list of a later patch replaces the earlier one and is not merged with it, so 8 is gone.
  EXPECT_EQ(record->component_profile->compatible_java_majors, (std::vector<std::int32_t>{17, 21}));
  EXPECT_EQ(record->component_profile->compatible_java_name, "java-runtime-gamma");
}

TEST(MultiMcProfileTest, MinecraftArgumentsReplaceEarlierGameEntries) {
  // The minecraftArguments string discards the --username pair gathered so far. Its own words come
  // first, then the "arguments" of the same patch, then those of later patches. Quotes group words
  // and are removed: 'b c' stays one argument and "d" becomes d.
  auto record = fold({patch(kGame),
                      patch(R"({"uid": "forge", "version": "1", "minecraftArguments": "--a 'b c' \"d\"",
                                "arguments": {"game": ["--own"]}})"),
                      patch(R"({"uid": "later", "version": "1", "arguments": {"game": ["--later"]}})")});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(plain_values(record->arguments->game), (std::vector<std::string>{"--a", "b c", "d", "--own", "--later"}));
  auto open = fold({patch(kGame), patch(R"({"uid": "x", "version": "1", "minecraftArguments": "--a 'open"})")});
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), "MultiMC: malformed quoted arguments");
}

TEST(MultiMcProfileTest, QuickPlayTraits) {
  // Both traits are set, but --quickPlayMultiplayer is already among the game arguments, so only
  // the singleplayer trait adds an item.
  auto record = fold({patch(kGame), patch(R"({"uid": "t", "version": "1", "+traits": ["feature:is_quick_play_singleplayer",
                                               "feature:is_quick_play_multiplayer"], "arguments": {"game": ["--quickPlayMultiplayer"]}})")});
  ASSERT_TRUE(record) << record.error();
  const auto& game = record->arguments->game;
  const auto conditional = std::count_if(game.begin(), game.end(), [](const auto& item) { return !item.rules.empty(); });
  ASSERT_EQ(conditional, 1);
  const auto& added = game.back();
  EXPECT_EQ(added.value, (version::ArgumentValues{"--quickPlaySingleplayer", "${quickPlaySingleplayer}"}));
  // The added item carries a single allow rule tied to the singleplayer feature, with no condition
  // on the operating system.
  ASSERT_EQ(added.rules.size(), 1u);
  EXPECT_EQ(added.rules[0].action, "allow");
  EXPECT_FALSE(added.rules[0].os);
  EXPECT_EQ(added.rules[0].features->is_quick_play_singleplayer, true);
  EXPECT_FALSE(added.rules[0].features->is_quick_play_multiplayer);
  auto without = fold({patch(kGame)});
  ASSERT_TRUE(without);
  EXPECT_TRUE(std::none_of(without->arguments->game.begin(), without->arguments->game.end(),
                           [](const auto& item) { return !item.rules.empty(); }));
}

TEST(MultiMcProfileTest, InstanceConfiguration) {
  // An empty error means the fold must succeed, and extra_jvm then lists what the configuration
  // adds after the launcher properties.
  struct Case {
    InstanceCfg cfg;
    std::vector<std::string> extra_jvm;
    std::string error;
  };
  // The switches ignore case but not blanks: "TRUE" turns the override on, while "yes" and "true "
  // leave it off and JvmArgs unused. A command made only of blanks counts as unset, so the error
  // names PostExitCommand instead. With both a wrapper and a pre-launch command set,
  // PreLaunchCommand is the one reported. With OverrideCommands off, a command is ignored and does
  // not fail the fold.
  const std::vector<Case> cases = {
      {{{"OverrideJavaArgs", "TRUE"}, {"JvmArgs", "-Xmx4G \"-Dname=a b\""}}, {"-Xmx4G", "-Dname=a b"}, ""},
      {{{"OverrideJavaArgs", "yes"}, {"JvmArgs", "-Xmx4G"}}, {}, ""},
      {{{"OverrideJavaArgs", "true "}, {"JvmArgs", "-Xmx4G"}}, {}, ""},
      {{{"OverrideJavaArgs", "true"}, {"JvmArgs", "'open"}}, {}, "MultiMC: malformed quoted arguments"},
      // Options that would run a command are dropped from the imported arguments.
      {{{"OverrideJavaArgs", "true"}, {"JvmArgs", "-XX:OnError=calc.exe -Xmx2G '-XX:OnOutOfMemoryError=rm -rf ~'"}},
       {"-Xmx2G"},
       ""},
      {{{"OverrideCommands", "True"}, {"PreLaunchCommand", "   "}, {"PostExitCommand", "echo done"}}, {},
       "MultiMC: imported PostExitCommand requires manual configuration"},
      {{{"OverrideCommands", "True"}, {"WrapperCommand", "gamemoderun"}, {"PreLaunchCommand", "x"}}, {},
       "MultiMC: imported PreLaunchCommand requires manual configuration"},
      {{{"OverrideCommands", "false"}, {"WrapperCommand", "gamemoderun"}}, {}, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto record = fold({patch(kGame)}, cases[i].cfg);
    if (!cases[i].error.empty()) {
      ASSERT_FALSE(record) << i;
      EXPECT_EQ(record.error(), cases[i].error) << i;
      continue;
    }
    ASSERT_TRUE(record) << i << ": " << record.error();
    std::vector<std::string> jvm = {"-Xss1M"};
    jvm.insert(jvm.end(), kLauncherProperties.begin(), kLauncherProperties.end());
    jvm.insert(jvm.end(), cases[i].extra_jvm.begin(), cases[i].extra_jvm.end());
    EXPECT_EQ(plain_values(record->arguments->jvm), jvm) << i;
  }
  // The filter applies to patches as well, and to single values within an item: the second item
  // loses its first value and keeps "-Dkept". Index 1 follows "-Xss1M", so a refused option left
  // in front would push "-Dkept" further back.
  auto from_patch = fold({patch(kGame), patch(R"({"uid": "p", "version": "1", "+jvmArgs": ["-XX:OnError=x"],
                                                  "arguments": {"jvm": [{"rules": [], "value": ["-XX:OnOutOfMemoryError=y", "-Dkept"]}]}})")});
  ASSERT_TRUE(from_patch);
  EXPECT_EQ(plain_values(from_patch->arguments->jvm)[1], "-Dkept");
}

TEST(MultiMcProfileTest, MissingGameMainClassOrAssetIndex) {
  // Each text lacks one requirement: the assetIndex, its url, the mainClass, and the net.minecraft
  // uid. All four give the same message.
  for (const char* text : {R"({"uid": "net.minecraft", "version": "1", "mainClass": "M"})",
                           R"({"uid": "net.minecraft", "version": "1", "mainClass": "M", "assetIndex": {"id": "5"}})",
                           R"({"uid": "net.minecraft", "version": "1", "assetIndex": {"url": "https://a/"}})",
                           R"({"uid": "other", "version": "1", "mainClass": "M", "assetIndex": {"url": "https://a/"}})"}) {
    auto record = fold({patch(text)});
    ASSERT_FALSE(record) << text;
    EXPECT_EQ(record.error(), "MultiMC: missing Minecraft component, mainClass or assetIndex");
  }
}

// Runs the fold and then the file-writing step against a temporary directory. Tests put pack files
// in place first, call build, and then inspect components_.profile and the files under versions()
// and libraries().
class MultiMcLaunchProfileTest : public ::testing::Test {
 protected:
  utils::Result<void, std::string> build(std::vector<Patch> patches, utils::FileOps& ops = utils::system_file_ops()) {
    // Starting from fresh components lets one test build several times. Pack files and anything
    // already written under root_ do carry over to the next build.
    components_ = ResolvedComponents{};
    components_.patches = std::move(patches);
    // These three values play no part in the fold here. They are set so that a test can find them
    // again in the stored snapshot.
    components_.mmc_pack = json::Value::object({{"formatVersion", 1}});
    components_.instance_cfg = {{"name", "Pack"}};
    components_.local_patches["net.minecraft"] = json::Value::object({{"uid", "net.minecraft"}});
    auto record = multimc_profile_from_components(components_, platform::windows_profile());
    if (!record) return utils::fail(record.error());
    components_.profile = std::move(*record);
    // The id has to be set after the move, which replaces the whole profile. It matches the
    // directory name in versions() and gives the client jar its name, Pack.jar.
    components_.profile.id = "Pack";
    return build_multimc_launch_profile(components_, pack_, libraries(), versions(),
                                        {platform::windows_profile(), "10.0.19045", "https://libraries.minecraft.net/"}, ops);
  }
  // Both paths are worked out from root_ on each call, so a test can redirect the next build by
  // assigning root_.
  fs::path libraries() const { return root_ / "libraries"; }
  fs::path versions() const { return root_ / "versions" / "Pack"; }
  // Writes the bytes below dir_ and not below root_, so the pack stays available when a test moves
  // root_. The map key is the path inside the pack, such as "libraries/local-1.jar".
  void pack_file(const std::string& path, const std::string& bytes) {
    const fs::path on_disk = dir_.path() / "pack" / path;
    fs::create_directories(on_disk.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(on_disk, std::ios::binary) << bytes;
    pack_.files[path] = on_disk;
  }

  test::TempDir dir_{"olvex-mmc-profile"};
  // Members are initialized in declaration order, so dir_ must stay declared above root_.
  fs::path root_ = dir_.path();
  PackFileSource pack_;
  ResolvedComponents components_;
};

TEST_F(MultiMcLaunchProfileTest, LibrariesClientAndSideFiles) {
  pack_file("libraries/local-1.jar", "local");
  auto built = build({patch(kGame), patch(R"({"uid": "l", "version": "1",
      "libraries": [{"name": "a:lib:1"}, {"name": "x:local:1", "MMC-hint": "local"}, {"name": "w:win:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]}],
      "+libraries": [{"name": "a:lib:2"}, {"name": "x:local:1", "MMC-hint": "local"}],
      "mavenFiles": [{"name": "net.minecraftforge:forge:1.20.1-47.2.0:installer"}]})")});
  ASSERT_TRUE(built) << built.error();
  const auto& profile = components_.profile;
  std::vector<std::string> names;
  for (const auto& library : profile.libraries) names.push_back(library.name);
  // Version 2 of a:lib replaces version 1, x:local is listed twice but kept once, and w:win is
  // dropped because its only rule allows osx while the profile is for Windows.
  EXPECT_EQ(names, (std::vector<std::string>{"a:lib:2", "x:local:1"}));
  ASSERT_EQ(profile.component_profile->maven_files.size(), 1u);
  // The path follows from the coordinate: dots in the group become slashes, then come the artifact
  // and version directories, and the file is named artifact-version-classifier.jar.
  EXPECT_EQ(profile.component_profile->maven_files[0].path, "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  const auto* client = profile.downloads.find("client");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->url, "https://piston-data/client.jar");
  EXPECT_EQ(client->sha1, "cd");
  // The client has a download address here, so no jar is written at this stage.
  EXPECT_FALSE(fs::exists(versions() / "Pack.jar"));
  EXPECT_TRUE(fs::is_regular_file(versions() / modpack::kMultiMcComponentsFileName));
  auto snapshot = modpack::read_multimc_profile_snapshot(versions());
  // Two checks in one: the read itself must succeed, and it must have found a snapshot.
  ASSERT_TRUE(snapshot && *snapshot);
  ASSERT_EQ((*snapshot)->local_libraries.size(), 1u);
  EXPECT_EQ((*snapshot)->local_libraries[0].filename, "local-1.jar");
  EXPECT_EQ((*snapshot)->instance_cfg.at("name"), "Pack");
  EXPECT_EQ((*snapshot)->local_patches.count("net.minecraft"), 1u);
  std::ifstream in(versions() / modpack::kMultiMcComponentsFileName);
  auto components = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(components);
  // Two entries for the two patches that were folded.
  EXPECT_EQ(components->as_array().size(), 2u);
}

TEST_F(MultiMcLaunchProfileTest, LocalMainJarIsCopiedAsTheClient) {
  pack_file("libraries/minecraft-1.20.1-client.jar", "client bytes");
  std::string game = kGame;
  // Cuts the text just before the mainJar key, keeping the comma, and appends a mainJar marked as
  // local. The pack file is found by the name its coordinate gives, minecraft-1.20.1-client.jar.
  game = game.substr(0, game.find("\"mainJar\"")) +
         R"("mainJar": {"name": "com.mojang:minecraft:1.20.1:client", "MMC-hint": "local"}})";
  ASSERT_TRUE(build({patch(game)})) << components_.profile.id;
  std::ifstream in(versions() / "Pack.jar", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "client bytes");
  // The client entry still exists but has an empty url, as the jar came from the pack.
  EXPECT_EQ(components_.profile.downloads.find("client")->url, "");
}

TEST_F(MultiMcLaunchProfileTest, MainJarAndForgeWrapperFailures) {
  std::string game = kGame;
  // The cut starts at the comma this time, so that adding "}" leaves valid JSON.
  const std::string without_jar = game.substr(0, game.find(",\n  \"mainJar\"")) + "}";
  pack_file("libraries/only-1.jar", "x");
  auto missing = build({patch(without_jar), patch(R"({"uid": "l", "version": "1", "libraries": [{"name": "y:only:1", "MMC-hint": "local"}]})")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "MultiMC: missing mainJar");
  // The local library was stored before the failure.
  EXPECT_TRUE(fs::exists(libraries() / "olvex-local"));
  // A mainJar that is present but ruled out gives a different message from one that no patch
  // declares.
  auto skipped = build({patch(without_jar), patch(R"({"uid": "j", "version": "1", "mainJar": {"name": "a:b:1", "rules": [{"action": "disallow"}]}})")});
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error(), "MultiMC: missing mainJar artifact");

  // The org.example installer listed under libraries does not satisfy ForgeWrapper. The later
  // build succeeds with a neoforge installer listed under mavenFiles.
  const char* wrapper = R"({"uid": "w", "version": "1", "libraries": [{"name": "io.github.zekerzhayard:ForgeWrapper:1.6.0"}, {"name": "org.example:forge:1:installer"}]})";
  auto no_installer = build({patch(kGame), patch(wrapper)});
  ASSERT_FALSE(no_installer);
  EXPECT_EQ(no_installer.error(), "MultiMC: ForgeWrapper installer is missing");
  auto wrapped = build({patch(kGame), patch(wrapper),
                        patch(R"({"uid": "f", "version": "1", "mavenFiles": [{"name": "net.neoforged:neoforge:20.4.1:installer"}]})")});
  ASSERT_TRUE(wrapped) << wrapped.error();
  const auto jvm = plain_values(components_.profile.arguments->jvm);
  // Guards the indexes below, because size() - 3 on a shorter list would wrap around to a huge
  // unsigned value.
  ASSERT_GE(jvm.size(), 3u);
  EXPECT_EQ(jvm[jvm.size() - 3], "-Dforgewrapper.librariesDir=${library_directory}");
  EXPECT_EQ(jvm[jvm.size() - 2], "-Dforgewrapper.minecraft=${primary_jar}");
  EXPECT_EQ(jvm.back(), "-Dforgewrapper.installer=${library_directory}/net/neoforged/neoforge/20.4.1/neoforge-20.4.1-installer.jar");
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc

namespace olvex::instance::helpers::multimc {
namespace {

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// reads as an empty string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds once to count the file steps and record the finished texts, then once for each step with
// a stop at that step. After each stop it checks what was left behind and builds again in the same
// directory.
TEST_F(MultiMcLaunchProfileTest, AStopAtAnyFileStepLeavesNoTornFile) {
  pack_file("libraries/minecraft-1.20.1-client.jar", "client bytes");
  pack_file("libraries/local-1.jar", "local");
  std::string game = kGame;
  game = game.substr(0, game.find("\"mainJar\"")) +
         R"("mainJar": {"name": "com.mojang:minecraft:1.20.1:client", "MMC-hint": "local"}})";
  // The patches use a local main jar and a local library, so that copying both from the pack is
  // among the steps.
  const std::vector<Patch> patches = {patch(game), patch(R"({"uid": "l", "version": "1", "libraries": [{"name": "x:local:1", "MMC-hint": "local"}]})")};
  // Step 0 stops nothing, as the successful build below confirms, so this run serves only to
  // count. The stopping runs therefore begin at 1.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  root_ = dir_.path() / "count";
  ASSERT_TRUE(build(patches, counting));
  const fs::path components = versions() / modpack::kMultiMcComponentsFileName;
  const fs::path profile = versions() / modpack::kMultiMcProfileFileName;
  // These texts are compared with those of builds under other roots, so neither file may contain a
  // path that depends on root_.
  const std::string whole_components = file_text(components);
  const std::string whole_profile = file_text(profile);
  // Without this, a build that bypassed the passed file operations would give a count of zero and
  // the loop would check nothing.
  ASSERT_GT(counting.steps(), 4u);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    // A new directory for each step, so files finished by an earlier round cannot hide what this
    // stop left.
    root_ = dir_.path() / ("stop-" + std::to_string(step));
    utils::StepFaultFileOps stopping(step, utils::StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(build(patches, stopping));
    // Whatever is there under its own name is whole, and the snapshot never comes without its marker.
    if (fs::exists(profile)) {
      EXPECT_EQ(file_text(profile), whole_profile);
      // This holds only while the components file is put in place before the profile, so keep that
      // order when changing the writer.
      EXPECT_TRUE(fs::exists(components));
    }
    if (fs::exists(components)) {
      EXPECT_EQ(file_text(components), whole_components);
    }
    // The jar may be absent after an early stop, but a partial copy must not appear under its
    // final name.
    if (fs::exists(versions() / "Pack.jar")) {
      EXPECT_EQ(file_text(versions() / "Pack.jar"), "client bytes");
    }
    // A later run completes what the stopped one began.
    ASSERT_TRUE(build(patches));
    // The repeat run uses the ordinary file operations and nothing is cleaned up first, so
    // leftovers of the stopped run must neither block it nor change its result.
    EXPECT_EQ(file_text(profile), whole_profile);
    EXPECT_EQ(file_text(versions() / "Pack.jar"), "client bytes");
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
