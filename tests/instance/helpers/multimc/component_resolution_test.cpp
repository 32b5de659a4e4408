// Resolving a pack's components against a loopback component meta service and Mojang fake:
// local patches before the network, requirements followed, the waits between fetch attempts in
// virtual time, the version file written (and read by @xmcl/core), the downloads scheduled as
// one group, and the errors that end the step before anything is written.

#include <fstream>

#include <gtest/gtest.h>

#include "instance/commands/creation_test_support.hpp"
#include "instance/helpers/multimc/component_order.hpp"
#include "instance/helpers/multimc/component_resolution.hpp"
#include "support/node_peer.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::status_reply;

// A 1.20.1 game patch whose client jar and asset index come from the Mojang fake.
std::string game_patch(const std::string& index_id = "t5", const std::string& version = "1.20.1",
                       const std::string& index_url = "") {
  // An empty index_url stands for the usual address, built from the index id. A test that serves
  // the index itself passes its own.
  const std::string url = index_url.empty() ? "https://piston-meta.mojang.com/v1/packages/2222222222222222222222222222222222222222/" +
                                                  index_id + ".json"
                                            : index_url;
  // The version argument changes just the patch's own version, and the main jar stays at 1.20.1.
  // The requirement on org.lwjgl3 gives only a suggested version, which is enough to pin it when
  // the pack does not list that component.
  return R"({"formatVersion": 1, "uid": "net.minecraft", "version": ")" + version + R"(", "order": -2,
    "mainClass": "net.minecraft.client.main.Main", "type": "release",
    "assetIndex": {"id": ")" + index_id + R"(", "sha1": "2222222222222222222222222222222222222222", "size": 1, "totalSize": 5,
                   "url": ")" + url + R"("},
    "mainJar": {"name": "com.mojang:minecraft:1.20.1:client",
                "downloads": {"artifact": {"sha1": "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838", "size": 3,
                              "url": "https://piston-data.mojang.com/v1/objects/0c3e/client.jar"}}},
    "arguments": {"game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
                           "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
                           "--accessToken", "${auth_access_token}"],
                  "jvm": ["-cp", "${classpath}"]},
    "requires": [{"uid": "org.lwjgl3", "suggests": "3.3.1"}],
    "+traits": ["feature:is_quick_play_multiplayer"],
    "libraries": [{"name": "com.mojang:brigadier:1.0.18"}]})";
}

// Runs the whole resolution against loopback servers. The meta server plays the component service,
// while the virtual clock and the Mojang fake come from the base class.
class ComponentResolutionTest : public commands::testing::CreationAppTest {
 protected:
  // Default routes for a game with its LWJGL and the intermediary. A test may route the same
  // address again to replace a reply. Patches are addressed as uid/version.json below the base.
  ComponentResolutionTest() {
    meta.route("/v1/net.minecraft/1.20.1.json", json_reply(game_patch()));
    meta.route("/v1/org.lwjgl3/3.3.1.json", json_reply(R"({"uid": "org.lwjgl3", "version": "3.3.1",
        "libraries": [{"name": "org.lwjgl:lwjgl:3.3.1", "url": "https://libraries.minecraft.net/"},
                      {"name": "org.lwjgl:lwjgl:3.3.1:natives-windows", "rules": [{"action": "allow", "os": {"name": "windows"}}]}]})"));
    meta.route("/v1/net.fabricmc.intermediary/1.20.1.json", json_reply(R"({"uid": "net.fabricmc.intermediary", "version": "1.20.1",
        "requires": [{"uid": "net.minecraft", "equals": "1.20.1"}],
        "libraries": [{"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/"}]})"));
    instance.id = "id-pack";
    instance.name = "Pack";
    // The game version that the instance expects. StepErrors resolves a 1.19 game patch against it
    // to get the line mismatch.
    instance.version = "1.20.1";
    // The folder carries the instance's name, and the resolution writes Pack.json into it.
    instance.version_path = game_dir_ / "versions" / "Pack";
  }

  // The pack with `mmc_pack` and the files under "pack" (path, content).
  void pack_with(const std::string& mmc_pack, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    // Starts from an empty record, so files registered by an earlier call in the same test are no
    // longer listed.
    pack = {};
    auto value = json::parse(mmc_pack);
    // A failed ASSERT leaves only this helper. The calling test goes on.
    ASSERT_TRUE(value) << mmc_pack;
    pack.mmc_pack.value = *value;
    pack.instance_cfg = {{"name", "Pack"}};
    for (const auto& [path, content] : files) {
      const fs::path on_disk = pack_dir() / path;
      fs::create_directories(on_disk.parent_path());
      std::ofstream(on_disk, std::ios::binary) << content;
      // The record holds just the path. The content is found on disk under pack_dir(), which
      // resolve() passes along.
      modpack_update::StoredRemoteFile file;
      file.path = path;
      pack.files.push_back(std::move(file));
    }
  }
  fs::path pack_dir() const { return tmp_ / "pack"; }

  // Without arguments the pack has no known loader, which suits the tests about components alone.
  utils::Result<void, std::string> resolve(ModLoaderType loader = ModLoaderType::Unknown, std::string version = "") {
    ComponentResolutionOptions options;
    options.meta_base = meta.url("/v1/");
    // Waits between attempts advance the virtual clock instead of sleeping, so a test can measure
    // them exactly at no real cost.
    options.sleeper = &time;
    // A fixed Windows target, so that library rules and natives come out the same on every test
    // machine.
    options.target = LibraryTarget{platform::windows_profile(), "10.0.19045", "https://libraries.minecraft.net/"};
    return run(resolve_multimc_components(handle(), instance, loader, std::move(version), pack, pack_dir(), options));
  }

  test::http::TestServer meta;
  Instance instance;
  modpack_update::StoredComponentPack pack;
};

TEST_F(ComponentResolutionTest, ResolvesIntoAVersionFileAndOneGroup) {
  // The intermediary is required here without a version. The resolution reaches its 1.20.1 patch,
  // the version of the game, whereas an ordinary uid without a version is refused, as "loose" is
  // in StepErrors.
  const std::string loader_patch = R"({"formatVersion": 1, "uid": "net.fabricmc.fabric-loader", "version": "0.15.11",
      "requires": [{"uid": "net.fabricmc.intermediary"}], "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
      "libraries": [{"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.fabricmc.net/"}], "name": "Fabric Loader"})";
  // The replies are given in turn, so the third attempt is the first to succeed.
  meta.route("/v1/net.fabricmc.fabric-loader/0.15.11.json",
             test::http::sequence({status_reply(503), status_reply(502), json_reply(loader_patch)}));
  // The game entry has no "version", just "cachedVersion", which is used in its place. The
  // intermediary and LWJGL are not listed and come in through requirements.
  pack_with(R"({"components": [{"uid": "net.fabricmc.fabric-loader", "version": "0.15.11"},
                               {"uid": "net.minecraft", "cachedVersion": "1.20.1"}], "formatVersion": 1})");
  const auto started = time.now();
  auto resolved = resolve(ModLoaderType::Fabric, "0.15.11");
  ASSERT_TRUE(resolved) << resolved.error();
  // Two failed attempts: waits of 1 s and 2 s before the third.
  EXPECT_EQ(time.now() - started, std::chrono::seconds(3));
  EXPECT_EQ(meta.request_count("/v1/net.fabricmc.fabric-loader/0.15.11.json"), 3u);

  const fs::path version_dir = instance.version_path;
  const std::string written = helpers::testing::read_text(version_dir / "Pack.json");
  auto record = version::read_client_info(written);
  ASSERT_TRUE(record) << written;
  // The id and the jar take the instance's name, not the game version.
  EXPECT_EQ(record->id, "Pack");
  EXPECT_EQ(record->jar, "Pack");
  EXPECT_EQ(record->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(record->assets, "t5");
  // Five components go in, but the record lists two patches: the game and the loader. The loader's
  // id and version match the loader type and version passed to resolve().
  ASSERT_EQ(record->patches.size(), 2u);
  EXPECT_EQ(record->patches[0].id, "game");
  EXPECT_EQ(record->patches[0].priority, 0);
  EXPECT_EQ(record->patches[1].id, "fabric");
  EXPECT_EQ(record->patches[1].version, "0.15.11");
  std::vector<std::string> names;
  for (const auto& library : record->libraries) names.push_back(library.name);
  // Sorted by "order" (the game's -2 first), each placed once all it requires is: the game waits
  // for its LWJGL.
  EXPECT_EQ(names, (std::vector<std::string>{"org.lwjgl:lwjgl:3.3.1", "org.lwjgl:lwjgl:3.3.1:natives-windows",
                                             "com.mojang:brigadier:1.0.18", "net.fabricmc:intermediary:1.20.1",
                                             "net.fabricmc:fabric-loader:0.15.11"}));
  // Besides the version file, two side files are left in the version folder for later reads of the
  // pack.
  EXPECT_TRUE(fs::is_regular_file(version_dir / modpack::kMultiMcComponentsFileName));
  EXPECT_TRUE(fs::is_regular_file(version_dir / modpack::kMultiMcProfileFileName));

  // The lookup uses the beginning of the group's name, which contains the instance's name. One
  // match means that jar, libraries and assets were scheduled together.
  const auto group = groups("game-client?Pack@");
  ASSERT_EQ(group.size(), 1u);
  const auto sources = sources_of(group[0]);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources[0], "https://piston-data.mojang.com/v1/objects/0c3e/client.jar");
  // The planner's libraries, then the one asset object of the index already on disk.
  EXPECT_EQ(sources.size(), 1u + names.size() + 1u);

  // All checks that need no Node package stand above this line, because a skip ends the test here.
  if (!test::peer_installed("@xmcl/core")) GTEST_SKIP() << "run `npm ci` in tests/peers to compare with @xmcl/core";
  const std::string options =
      R"({"javaPath":"java","gameProfile":{"name":"Steve","id":"0f8fad5bd9cb469fa16570867728950e"},)"
      R"("accessToken":"tok","versionType":"Olvex","launcherName":"Olvex","launcherBrand":"1.2.3","nativeRoot":"/natives"})";
  // The second launcher library builds its launch arguments from the version file on disk, which
  // shows that a reader other than our own understands it.
  auto peer = test::run_node_json(test::peers_folder() / "xmcl_arguments.js", {game_dir_.string(), "Pack", options});
  ASSERT_TRUE(peer) << "@xmcl/core did not accept the version file";
  std::vector<std::string> args;
  for (const auto& arg : peer->as_array()) args.push_back(arg.as_string());
  // The main class proves that the loader's value replaced the game's, and the player name proves
  // that the placeholders of the game arguments were filled.
  EXPECT_NE(std::find(args.begin(), args.end(), "net.fabricmc.loader.impl.launch.knot.KnotClient"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "Steve"), args.end());
}

TEST_F(ComponentResolutionTest, LocalPatchesAndTheRealPack) {
  // The real Babric pack pins its loader to 0.14.14 while its own patch says 0.14.13-babric.1.
  for (const auto& [uid, version] : std::vector<std::pair<std::string, std::string>>{
           {"org.lwjgl", "2.9.4-nightly-20150209"}, {"net.minecraft", "b1.7.3"}, {"babric", "b1.7.3"},
           {"babric.intermediary", "b1.7.3"}}) {
    // The other components get bare patches with uid and version only, so the loader's mismatch is
    // the one thing that can end the step.
    meta.route("/v1/" + uid + "/" + version + ".json", json_reply(R"({"uid": ")" + uid + R"(", "version": ")" + version + R"("})"));
  }
  pack_with(test::read_data_file("multimc/babric-b1.7.3/mmc-pack.json"),
            {{"patches/net.fabricmc.fabric-loader.json",
              test::read_data_file("multimc/babric-b1.7.3/patches/net.fabricmc.fabric-loader.json")}});
  auto real = resolve();
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error(), "MultiMC: component identity/version mismatch for net.fabricmc.fabric-loader");
  // A local patch of the wrong version ends the step. The service is not asked for the pinned
  // version instead.
  EXPECT_EQ(meta.request_count("/v1/net.fabricmc.fabric-loader/0.14.14.json"), 0u);

  // A local game patch wins over the network; the pack's "minecraftArguments" patch replaces
  // the game arguments with its words.
  pack_with(R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}, {"uid": "forge.like", "version": "1"}], "formatVersion": 1})",
            {{"patches/net.minecraft.json", game_patch()},
             {"patches/forge.like.json", R"({"uid": "forge.like", "version": "1", "requires": [{"uid": "net.minecraft"}], "minecraftArguments": "--tweakClass 'a b' --x y",
                                            "+tweakers": ["cpw.mods.fml.common.launcher.FMLTweaker"]})"}});
  // Requests of the first half are forgotten, so that the zero below speaks of this resolution
  // alone.
  meta.clear_requests();
  auto local = resolve();
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(meta.request_count("/v1/net.minecraft/1.20.1.json"), 0u);
  auto record = version::read_client_info(helpers::testing::read_text(instance.version_path / "Pack.json"));
  ASSERT_TRUE(record);
  std::vector<std::string> game;
  for (const auto& item : record->arguments->game) {
    // Entries with rules are left out, as they apply under conditions. What remains is the
    // unconditional command line.
    if (item.rules.empty()) game.insert(game.end(), item.value.begin(), item.value.end());
  }
  // The text is split as a shell would do it: 'a b' stays one word and loses its quotes. The
  // tweaker then follows as its own --tweakClass pair, after the words of "minecraftArguments".
  EXPECT_EQ(game, (std::vector<std::string>{"--tweakClass", "a b", "--x", "y", "--tweakClass",
                                            "cpw.mods.fml.common.launcher.FMLTweaker"}));
  auto snapshot = modpack::read_multimc_profile_snapshot(instance.version_path);
  // Two conditions: the snapshot could be read, and there was one to read.
  ASSERT_TRUE(snapshot && *snapshot);
  // Just the two patches that came with the pack are counted. The LWJGL patch was fetched and is
  // not among them.
  EXPECT_EQ((*snapshot)->local_patches.size(), 2u);
}

TEST_F(ComponentResolutionTest, ForgeWrapperTweakersAndMinecraftArgumentsFromTheService) {
  // This patch replaces the main class and the game arguments, adds a tweaker, and names the
  // installer under "mavenFiles", apart from the libraries.
  meta.route("/v1/net.minecraftforge/47.2.0.json", json_reply(R"({"uid": "net.minecraftforge", "version": "47.2.0",
      "requires": [{"uid": "net.minecraft", "equals": "1.20.1"}], "mainClass": "io.github.zekerzhayard.forgewrapper.installer.Main",
      "minecraftArguments": "--username ${auth_player_name} --accessToken ${auth_access_token}",
      "+tweakers": ["net.minecraftforge.fml.common.launcher.FMLTweaker"],
      "libraries": [{"name": "io.github.zekerzhayard:ForgeWrapper:1.6.0", "MMC-absoluteUrl": "https://github.com/ZekerZhayard/ForgeWrapper/releases/download/1.6.0/ForgeWrapper-1.6.0.jar"}],
      "mavenFiles": [{"name": "net.minecraftforge:forge:1.20.1-47.2.0:installer", "url": "https://maven.minecraftforge.net/"}]})"));
  pack_with(R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}, {"uid": "net.minecraftforge", "version": "47.2.0"}],
                "formatVersion": 1})");
  auto resolved = resolve(ModLoaderType::Forge, "47.2.0");
  ASSERT_TRUE(resolved) << resolved.error();
  auto record = version::read_client_info(helpers::testing::read_text(instance.version_path / "Pack.json"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->main_class, "io.github.zekerzhayard.forgewrapper.installer.Main");
  std::vector<std::string> game;
  for (const auto& item : record->arguments->game) {
    if (item.rules.empty()) game.insert(game.end(), item.value.begin(), item.value.end());
  }
  // The game's own arguments, such as --version and --gameDir, are gone. "minecraftArguments" from
  // the service replaces them just as a local patch does, with placeholders left for launch time.
  EXPECT_EQ(game, (std::vector<std::string>{"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}",
                                            "--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker"}));
  ASSERT_FALSE(record->arguments->jvm.empty());
  // The wrapper must be told where the installer lies. The path follows from the coordinate: the
  // fourth part, installer, is appended to the file name after the version. ${library_directory}
  // stays a placeholder until launch.
  EXPECT_EQ(record->arguments->jvm.back().value.at(0),
            "-Dforgewrapper.installer=${library_directory}/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  // The installer is kept in the component profile, with a URL made from its repository and the
  // same Maven path.
  ASSERT_EQ(record->component_profile->maven_files.size(), 1u);
  EXPECT_EQ(record->component_profile->maven_files[0].url,
            "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  // The id comes from the loader type given to resolve(). The component's uid is
  // net.minecraftforge.
  EXPECT_EQ(record->patches.back().id, "forge");
}

// Each manifest must end with its exact error, and after all of them nothing may have been written
// or scheduled.
TEST_F(ComponentResolutionTest, StepErrors) {
  // a and b require each other. Listing a alone is enough to reach the cycle, because its
  // requirement pins b to version 1.
  meta.route("/v1/a/1.json", json_reply(R"({"uid": "a", "version": "1", "requires": [{"uid": "b", "equals": "1"}]})"));
  meta.route("/v1/b/1.json", json_reply(R"({"uid": "b", "version": "1", "requires": [{"uid": "a"}]})"));
  meta.route("/v1/self/1.json", json_reply(R"({"uid": "self", "version": "1", "requires": [{"uid": "self"}]})"));
  meta.route("/v1/refused/1.json", json_reply(R"({"uid": "refused", "version": "1", "jarMods": [], "+minecraftArguments": "x"})"));
  // The first trait is accepted and the second is the one named in the error, so the traits are
  // checked one by one.
  meta.route("/v1/bad-trait/1.json", json_reply(R"({"uid": "bad-trait", "version": "1", "+traits": ["XR:Initial", "noapplet"]})"));
  meta.route("/v1/java/1.json", json_reply(R"({"uid": "java", "version": "1", "compatibleJavaMajors": []})"));
  meta.route("/v1/format/1.json", json_reply(R"({"uid": "format", "version": "1", "formatVersion": 2})"));
  meta.route("/v1/b/2.json", json_reply(R"({"uid": "b", "version": "2"})"));
  // The address asks for version 1 and the patch answers with version 2. A fetched patch must
  // match the request just as a local one must.
  meta.route("/v1/other/1.json", json_reply(R"({"uid": "other", "version": "2"})"));
  meta.route("/v1/needs/1.json", json_reply(R"({"uid": "needs", "version": "1", "requires": [{"uid": "loose"}]})"));
  meta.route("/v1/conflict/1.json", json_reply(R"({"uid": "conflict", "version": "1", "conflicts": [{"uid": "net.minecraft"}]})"));
  meta.route("/v1/net.minecraft/1.19.json", json_reply(game_patch("t5", "1.19")));
  meta.route("/v1/net.minecraft/evil.json", json_reply(R"({"uid": "net.minecraft", "version": "evil"})"));
  struct Case {
    std::string mmc_pack;
    std::string error;
  };
  // Wraps component entries in a manifest. The format is inserted without quotes, so it arrives as
  // a JSON number.
  const auto one = [](const std::string& components, const std::string& format = "1") {
    return R"({"components": [)" + components + R"(], "formatVersion": )" + format + "}";
  };
  // The cases follow the course of the step: first the shape of the manifest, then duplicates,
  // cycles and requirements, then the content of single patches, then identifiers, and last
  // conflicts and the game version. Identifiers must be checked because they become part of file
  // paths and request addresses, where ".." or a slash would lead elsewhere.
  const std::vector<Case> cases = {
      {R"([])", "MODPACK_UPDATE_REMOTE_INVALID"},
      {R"({"formatVersion": 1})", "MODPACK_UPDATE_REMOTE_INVALID"},
      {R"({"components": {}, "formatVersion": 1})", "invalid type: map, expected a sequence"},
      {one(""), "MultiMC: unsupported or empty manifest"},
      {one(R"({"uid": "a", "version": "1"})", "2"), "MultiMC: unsupported or empty manifest"},
      {one(R"({"uid": "x", "version": "1"}, {"uid": "x", "version": "2"})"), "MultiMC: duplicate component x"},
      {one(R"({"uid": "a", "version": "1"})"), "MultiMC: cyclic component dependencies"},
      {one(R"({"uid": "self", "version": "1"})"), "MultiMC: cyclic component dependencies"},
      // The entry already listed keeps its version whatever a requirement asks.
      {one(R"({"uid": "b", "version": "2"}, {"uid": "a", "version": "1"})"), "MultiMC: a requires b = 1"},
      {one(R"({"uid": "refused", "version": "1"})"), "MultiMC: refused uses unsupported patch field +minecraftArguments"},
      {one(R"({"uid": "bad-trait", "version": "1"})"), "MultiMC: bad-trait uses unsupported trait noapplet"},
      {one(R"({"uid": "java", "version": "1"})"), "MultiMC: empty or invalid compatibleJavaMajors"},
      {one(R"({"uid": "format", "version": "1"})"), "MultiMC: unsupported patch formatVersion"},
      {one(R"({"uid": "other", "version": "1"})"), "MultiMC: component identity/version mismatch for other"},
      {one(R"({"uid": "needs", "version": "1"})"), "MultiMC: loose has no local patch or pinned version"},
      {one(R"({"uid": "nothing"})"), "MultiMC: nothing has no local patch or pinned version"},
      {one(R"({"uid": "a", "version": ""})"), "MultiMC: invalid component identifier: "},
      {one(R"({"uid": "a", "version": "../../x"})"), "MultiMC: invalid component identifier: ../../x"},
      {one(R"({"uid": "a b", "version": "1"})"), "MultiMC: invalid component identifier: a b"},
      {one(R"({"uid": "..", "version": "1"})"), "MultiMC: invalid component identifier: .."},
      {one(R"({"uid": "net.minecraft", "version": "1.20.1"}, {"uid": "conflict", "version": "1"})"),
       "MultiMC: conflict conflicts with net.minecraft"},
      {one(R"({"uid": "net.minecraft", "version": "1.19"})"), "MODPACK_UPDATE_LINE_MISMATCH"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    pack_with(cases[i].mmc_pack);
    auto resolved = resolve();
    ASSERT_FALSE(resolved) << i;
    EXPECT_EQ(resolved.error(), cases[i].error) << i << ": " << cases[i].mmc_pack;
  }
  // Checked once after the loop: a single case that wrote the version file or scheduled downloads
  // would show here.
  EXPECT_FALSE(fs::exists(instance.version_path / "Pack.json"));
  EXPECT_TRUE(groups("game-client?").empty());
}

TEST_F(ComponentResolutionTest, AnAssetIndexIdNamesNoPath) {
  // Replaces the fixture's game patch. The index id is used as a file name, so it has to pass the
  // same identifier check as a uid. The percent signs are already refused, before anything could
  // decode them into slashes.
  meta.route("/v1/net.minecraft/1.20.1.json", json_reply(game_patch("..%2F..%2Fx")));
  pack_with(R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}], "formatVersion": 1})");
  auto escaped = resolve();
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error(), "MultiMC: invalid component identifier: ..%2F..%2Fx");
  EXPECT_TRUE(groups("game-client?").empty());
}

TEST_F(ComponentResolutionTest, AssetIndexFetchedOnceAndReused) {
  const std::string path = "/v1/packages/2222222222222222222222222222222222222222/t6.json";
  // The second reply is the index itself, with two objects. It is served only if the official
  // address is asked again.
  official.route(path, test::http::sequence({status_reply(503),
                                             json_reply(R"({"objects":{"a/b.png":{"hash":"3333333333333333333333333333333333333333","size":7},)"
                                                        R"("c.ogg":{"hash":"4444444444444444444444444444444444444444","size":8}}})")}));
  // The index URL points at the loopback fake, so its requests can be counted.
  meta.route("/v1/net.minecraft/1.20.1.json", json_reply(game_patch("t6", "1.20.1", official.url(path))));
  pack_with(R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}], "formatVersion": 1})");
  const auto started = time.now();
  auto fetched = resolve();
  ASSERT_TRUE(fetched) << fetched.error();
  // Official packages address (503), the mirror (404), the official one again: waits of
  // min(k, 5) seconds, 1 s and 2 s.
  EXPECT_EQ(time.now() - started, std::chrono::seconds(3));
  // Three attempts were made, but the middle one went to the mirror, so the official address saw
  // two.
  EXPECT_EQ(official.request_count(path), 2u);
  // The file is named after the index id, which is how the second resolution below finds it.
  const fs::path index = game_dir_ / "assets" / "indexes" / "t6.json";
  EXPECT_NE(helpers::testing::read_text(index).find("3333333333333333333333333333333333333333"), std::string::npos);
  const auto group = groups("game-client?Pack@");
  ASSERT_EQ(group.size(), 1u);
  const auto sources = sources_of(group[0]);
  // The last download is the second object of the index, so the fetched index was used for
  // planning and not just stored.
  EXPECT_NE(sources.back().find("4444444444444444444444444444444444444444"), std::string::npos);

  // A damaged index on disk is not fetched again.
  helpers::testing::write_text(index, "{not json");
  // The counter is cleared so that the zero below covers the second resolution only.
  official.clear_requests();
  auto corrupt = resolve();
  ASSERT_FALSE(corrupt);
  // The error comes from the file on disk. Falling back to the network would have given a request
  // and, with a readable reply, no error.
  EXPECT_EQ(corrupt.error(), "ASSET_INDEX_PARSE_ERROR");
  EXPECT_EQ(official.request_count(path), 0u);
}

TEST_F(ComponentResolutionTest, TheWorklistIsBounded) {
  // 128 local patches resolve in turn; one of them asking for a 129th component ends the step.
  std::string components;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 128; ++i) {
    const std::string uid = "c" + std::to_string(i);
    components += (i ? ", " : "") + std::string(R"({"uid": ")") + uid + R"(", "version": "1"})";
    // Only the last component asks for more, so the limit is reached through a requirement and not
    // through the length of the list.
    const std::string requires_extra = i == 127 ? R"(, "requires": [{"uid": "extra", "equals": "1"}])" : "";
    // The patches are local, which lets 128 components resolve without a route on the meta server.
    files.push_back({"patches/" + uid + ".json", R"({"uid": ")" + uid + R"(", "version": "1")" + requires_extra + "}"});
  }
  pack_with(R"({"components": [)" + components + R"(], "formatVersion": 1})", files);
  auto bounded = resolve();
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error(), "MultiMC: too many components");
  components += R"(, {"uid": "c128", "version": "1"})";
  // Now 129 components are listed and no patches are supplied. The error is still the limit, not a
  // failed fetch, so the length of the list is checked first.
  pack_with(R"({"components": [)" + components + R"(], "formatVersion": 1})");
  auto too_long = resolve();
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "MultiMC: too many components");
}

TEST(ComponentOrderTest, PlacementAndValidation) {
  // Builds a patch with just the fields that ordering looks at. The version is always "1", which
  // the mismatch below relies on.
  const auto patch = [](std::string uid, std::optional<std::int32_t> order, std::vector<Requirement> requires_ = {}) {
    Patch p;
    p.uid = std::move(uid);
    p.version = "1";
    p.order = order;
    p.requires_ = std::move(requires_);
    return p;
  };
  // Sorted by order, d (-1) leads and c (5) ends, with a and b, which have none, between them in
  // their given order. a waits for c, so b goes ahead of it and a is placed once c is: d, b, c, a.
  auto ordered = order_multimc_components({patch("a", std::nullopt, {{"c", std::nullopt, std::nullopt}}),
                                           patch("b", std::nullopt), patch("c", 5), patch("d", -1)});
  ASSERT_TRUE(ordered) << ordered.error();
  std::vector<std::string> uids;
  for (const Patch& p : *ordered) uids.push_back(p.uid);
  EXPECT_EQ(uids, (std::vector<std::string>{"d", "b", "c", "a"}));
  // b is present in version 1 while a asks for exactly 2. Being in the list is not enough.
  auto wrong = order_multimc_components({patch("a", std::nullopt, {{"b", "2", std::nullopt}}), patch("b", std::nullopt)});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "MultiMC: a requires b = 2");
  // Ordering does not fetch anything, so a requirement that is not in the list is an error here.
  auto missing = order_multimc_components({patch("a", std::nullopt, {{"b", std::nullopt, std::nullopt}})});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "MultiMC: missing dependency b");
  EXPECT_EQ(mod_loader_type_name(ModLoaderType::NeoForge), "NeoForge");
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
