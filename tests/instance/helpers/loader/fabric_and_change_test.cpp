// Putting a loader on a version JSON (the Fabric installer, the refused kinds) and changing an
// instance's loader: the rebuilt version JSON, the Fabric API jars, the saved record and the
// scheduled group.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/loader/fabric_and_change_fixture.hpp"
#include "instance/helpers/loader/loader_change.hpp"
#include "tasks/task_groups.hpp"

namespace olvex::instance::helpers::loader {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

using test::http::json_reply;
using test::http::status_reply;
using testing::write_text;

TEST_F(FabricAndChangeTest, FabricPutsItsProfileOnTheVersionJsonAndQueuesEveryLibrary) {
  // kVanilla already carries asm 9.7, brigadier and the patches game, forge and optifine, so the
  // install has to merge into a list that is not empty.
  version::McClientInfo client = *version::read_client_info(kVanilla);
  std::vector<tasks::PTaskParam> list;
  ASSERT_TRUE(install(client, list, ModLoaderType::Fabric, {SourceType::BMCLAPIMirror, SourceType::Official}, false));
  EXPECT_EQ(client.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The newer asm already listed stays where it was; everything else is added once.
  EXPECT_EQ(library_names(client.libraries),
            (std::vector<std::string>{"org.ow2.asm:asm:9.7", "com.mojang:brigadier:1.0", "net.fabricmc:fabric-loader:0.15.11",
                                      "net.fabricmc:intermediary:1.20.1", "net.fabricmc:sponge-mixin:0.13.3",
                                      "a.b:server-only:1.0"}));
  // The Fabric patch goes behind the existing ones, which stay in place on a plain install.
  const version::McClientInfo& patch = client.patches.back();
  EXPECT_EQ(patch.id, "fabric");
  EXPECT_EQ(patch.version, "0.15.11");
  EXPECT_EQ(patch.priority, 30000);
  // The launcher's main class replaces the one on the whole version JSON but is not repeated in
  // the patch.
  EXPECT_FALSE(patch.main_class);
  // The patch keeps the full profile list, asm 9.6 included, although the merged list above
  // dropped it in favour of 9.7. The order is loader, intermediary, common, server, and the
  // download queue follows it.
  EXPECT_EQ(library_names(patch.libraries),
            (std::vector<std::string>{"net.fabricmc:fabric-loader:0.15.11", "net.fabricmc:intermediary:1.20.1",
                                      "org.ow2.asm:asm:9.6", "net.fabricmc:sponge-mixin:0.13.3", "a.b:server-only:1.0"}));
  // The metadata came from the mirror only; the libraries have the mirror first.
  EXPECT_TRUE(server.requests().empty());
  // The mirror serves Maven files below /maven/, the official server at its root, so the same
  // relative path yields two different URLs.
  const std::string m = mirror.origin() + "/maven/";
  const std::string o = server.origin() + "/";
  EXPECT_EQ(download_lines(list),
            (std::vector<std::string>{
                m + "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar | " + o +
                    "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar",
                m + "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar | " + o +
                    "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
                // An entry with its own repository: that repository, unchanged (no known base).
                "https://repo.example.org/maven/org/ow2/asm/asm/9.6/asm-9.6.jar",
                m + "net/fabricmc/sponge-mixin/0.13.3/sponge-mixin-0.13.3.jar | " + o +
                    "net/fabricmc/sponge-mixin/0.13.3/sponge-mixin-0.13.3.jar",
                m + "a/b/server-only/1.0/server-only-1.0.jar | " + o + "a/b/server-only/1.0/server-only-1.0.jar"}));
  // The destination follows from the Maven coordinate: dots in the group become folders, then
  // artifact, version and artifact-version.jar.
  EXPECT_EQ(list[0].download()->dest(), game_dir_ / "libraries/net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar");
  // The profile gives no checksum for the loader, so the download carries none.
  EXPECT_FALSE(list[0].download()->engine().sha1);
  // With fabric_api false the Modrinth lookup is not even called.
  EXPECT_TRUE(lookups.empty());
}

TEST_F(FabricAndChangeTest, FabricApiIsTheNewestReleaseOrBetaAndOnlyAPlainFileName) {
  // Runs a whole install with the given files as the only ones for 1.20.1 and returns the Fabric
  // API download, if one was queued. The profile accounts for five downloads, so a sixth and last
  // entry is the API jar; five entries mean no file was acceptable.
  auto api = [&](std::vector<ProjectVersionFile> files) -> std::optional<tasks::net::DownloadParam> {
    packs = std::vector<ProjectVersionPack>{{"1.20.1", std::move(files)}, {"1.20", {}}};
    version::McClientInfo client = *version::read_client_info(kVanilla);
    std::vector<tasks::PTaskParam> list;
    EXPECT_TRUE(install(client, list, ModLoaderType::Fabric, {SourceType::Official, SourceType::BMCLAPIMirror}));
    if (list.size() == 6) return list.back().download()->engine();
    EXPECT_EQ(list.size(), 5u);
    return std::nullopt;
  };
  // Three dates compete: the alpha of September is the newest but does not count, so the beta of
  // March wins over the releases of January and February. A beta ranks with a release, and only
  // the date decides between them.
  auto chosen = api({{"release", "2024-01-02T00:00:00Z", "https://cdn.modrinth.com/r1.jar", "aa", "fabric-api-1.jar"},
                     {"beta", "2024-03-01T00:00:00Z", "https://cdn.modrinth.com/b.jar", "bb", "fabric-api-b.jar"},
                     {"alpha", "2024-09-01T00:00:00Z", "https://cdn.modrinth.com/a.jar", "cc", "fabric-api-a.jar"},
                     {"release", "2024-02-01T00:00:00Z", "https://cdn.modrinth.com/r2.jar", "dd", "fabric-api-2.jar"}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->src.text(), "https://cdn.modrinth.com/b.jar");
  // The jar goes into the mods folder under the file name from the lookup, which is why that name
  // has to be a plain one.
  EXPECT_EQ(chosen->dest, tmp_ / "mods" / "fabric-api-b.jar");
  EXPECT_EQ(chosen->filename, "fabric-api-b.jar");
  EXPECT_EQ(chosen->sha1, "bb");
  // The Modrinth URL is used as given, with no second source, even though two sources were passed
  // in.
  EXPECT_TRUE(chosen->transfer_options.fallback_sources.empty());
  // The fixture records project, loader and first game version, so this pins the arguments of the
  // latest lookup.
  EXPECT_EQ(lookups.back(), "P7dR8mSH Fabric 1.20.1");

  // With an alpha as the only candidate nothing is queued, and the install itself still succeeds.
  EXPECT_FALSE(api({{"alpha", "2024-09-01T00:00:00Z", "https://cdn.modrinth.com/a.jar", "cc", "a.jar"}}));
  // Joined to the mods folder, this name would lead out of it; the next one would lead into a
  // subfolder. Both are left out without failing the install.
  EXPECT_FALSE(api({{"release", "2024-09-01T00:00:00Z", "https://cdn.modrinth.com/a.jar", "cc", "../evil.jar"}}));
  EXPECT_FALSE(api({{"release", "2024-09-01T00:00:00Z", "https://cdn.modrinth.com/a.jar", "cc", "sub/x.jar"}}));
  packs.reset();  // the lookup fails: the installer still succeeds
  version::McClientInfo client = *version::read_client_info(kVanilla);
  std::vector<tasks::PTaskParam> list;
  EXPECT_TRUE(install(client, list, ModLoaderType::Fabric, {SourceType::Official, SourceType::BMCLAPIMirror}));
  EXPECT_EQ(list.size(), 5u);
}

TEST_F(FabricAndChangeTest, FabricFailuresAndRefusedKinds) {
  const version::McClientInfo vanilla = *version::read_client_info(kVanilla);
  // install_mod_loader takes none of these kinds, Forge included, which has its own step-wise
  // installer. The refusal comes before the version JSON or the list is touched.
  for (ModLoaderType type : {ModLoaderType::Quilt, ModLoaderType::LegacyForge, ModLoaderType::LiteLoader,
                             ModLoaderType::Unknown, ModLoaderType::Forge}) {
    version::McClientInfo client = vanilla;
    std::vector<tasks::PTaskParam> list;
    EXPECT_EQ(install(client, list, type, {SourceType::Official}).error().message, "UNSUPPORTED_MOD_LOADER");
    EXPECT_EQ(client, vanilla);
    EXPECT_TRUE(list.empty());
  }
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The cases follow the order in which the profile is checked: loader, then intermediary, then
  // mainClass.client. An array is valid JSON, so it fails as a missing loader and not as a decode
  // error, and a busy page is reported by its undecodable body, not by its 503.
  const Case cases[] = {
      {"[1,2]", 200, "meta missing loader maven"},
      {R"({"loader":{"maven":"a:b:1"}})", 200, "meta missing intermediary maven"},
      {R"({"loader":{"maven":"a:b:1"},"intermediary":{"maven":"c:d:1"},"launcherMeta":{"mainClass":"x"}})", 200,
       "missing mainClass.client"},
      {"<html>busy</html>", 503, "error decoding response body"},
  };
  for (const Case& c : cases) {
    // Only the official answer is replaced; the mirror still serves the good profile. A failure
    // here therefore also shows that a bad answer from the first source is not made up for by the
    // second.
    server.route("/v2/versions/loader/1.20.1/0.15.11", json_reply(c.body, c.status));
    version::McClientInfo client = vanilla;
    std::vector<tasks::PTaskParam> list;
    auto installed = install(client, list, ModLoaderType::Fabric, {SourceType::Official, SourceType::BMCLAPIMirror});
    ASSERT_FALSE(installed) << c.body;
    // Only the beginning is compared, as long as the expected text, so detail added behind it does
    // not matter.
    EXPECT_EQ(installed.error().message.substr(0, c.error.size()), c.error);
    EXPECT_EQ(client, vanilla) << c.body;
  }
  // A library that is no coordinate fails while queueing: the version JSON is already changed.
  server.route("/v2/versions/loader/1.20.1/0.15.11",
               json_reply(R"({"loader":{"maven":"a:b:1"},"intermediary":{"maven":"broken"},
                              "launcherMeta":{"mainClass":{"client":"M"}}})"));
  version::McClientInfo client = vanilla;
  std::vector<tasks::PTaskParam> list;
  EXPECT_EQ(install(client, list, ModLoaderType::Fabric, {SourceType::Official}).error().message, "INVALID_SOURCE_PATH");
  EXPECT_EQ(client.patches.back().id, "fabric");
  // The loader a:b:1 was queued before the intermediary failed, and that entry stays in the list.
  // A caller must not take a failed install's list or version JSON as unchanged.
  EXPECT_EQ(list.size(), 1u);

  // Libraries sharing a repository each get their own URL on it; a repository that does not
  // parse fails at its own library, even after others were read, with the parser's text.
  server.route("/v2/versions/loader/1.20.1/0.15.11",
               json_reply(R"({"loader":{"maven":"a:b:1"},"intermediary":{"maven":"c:d:1"},
                              "launcherMeta":{"mainClass":{"client":"M"},"libraries":{"common":[
                                {"name":"e:f:1","url":"https://repo.example.org/m/"},
                                {"name":"g:h:2","url":"https://repo.example.org/m/"},
                                {"name":"i:j:3","url":"https://other.example.org/"},
                                {"name":"k:l:4","url":"no scheme"},
                                {"name":"m:n:5"}]}}})"));
  // The case before left a Fabric patch in client and one download in the list, so both start
  // afresh.
  client = vanilla;
  list.clear();
  EXPECT_EQ(install(client, list, ModLoaderType::Fabric, {SourceType::Official}).error().message,
            "relative URL without a base");
  const std::vector<std::string> lines = download_lines(list);
  // Loader, intermediary and the first three libraries are queued. The fourth has the bad
  // repository and stops the loop, so m:n:5 is not reached.
  ASSERT_EQ(lines.size(), 5u);
  // The first two lines are loader and intermediary, which have no repository of their own; the
  // comparison starts behind them.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"https://repo.example.org/m/e/f/1/f-1.jar", "https://repo.example.org/m/g/h/2/h-2.jar",
                                      "https://other.example.org/i/j/3/j-3.jar"}));
}

TEST_F(FabricAndChangeTest, TheInstallWritesTheVersionJsonOnlyWhenItSucceeds) {
  const fs::path folder = tmp_ / "versions" / "Fab";
  const fs::path json = folder / "Fab.json";
  // Lists the names in the version folder, so a leftover temporary file would show up. The
  // iterator throws when the folder is missing, so this may be called only after the first install
  // has made it.
  auto entries = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    return out;
  };
  // Written as a save writes it, its folder made, nothing else left beside it.
  version::McClientInfo client = *version::read_client_info(kVanilla);
  std::vector<tasks::PTaskParam> list;
  // The folder does not exist yet; the install has to create it before it can write the file.
  ASSERT_TRUE(install(client, list, ModLoaderType::Fabric, {SourceType::Official}, false, json));
  EXPECT_EQ(list.size(), 5u);
  // The file must hold the same state as client in memory, down to the formatting of the pretty
  // writer.
  EXPECT_EQ(read_text(json), version::write_client_info_pretty(client));
  EXPECT_EQ(entries(), std::vector<std::string>{"Fab.json"});

  // A library that cannot be placed, or a profile that cannot be read, leaves the file as it was.
  const std::string before = read_text(json);
  // The two bodies fail at different points: the first after client has been changed in memory,
  // the second before. In both the file must keep its old text, which means it may be written only
  // once the queueing has succeeded.
  for (const char* body : {R"({"loader":{"maven":"a:b:1"},"intermediary":{"maven":"broken"},
                              "launcherMeta":{"mainClass":{"client":"M"}}})",
                           "[1,2]"}) {
    server.route("/v2/versions/loader/1.20.1/0.15.11", json_reply(body));
    // Read anew each time, because a failed install can leave client changed.
    client = *version::read_client_info(kVanilla);
    list.clear();
    EXPECT_FALSE(install(client, list, ModLoaderType::Fabric, {SourceType::Official}, false, json)) << body;
    EXPECT_EQ(read_text(json), before) << body;
    EXPECT_EQ(entries(), std::vector<std::string>{"Fab.json"}) << body;
  }
}

TEST_F(FabricAndChangeTest, ChangeRebuildsFromTheBasePatchAndRemovesFabricApiOnlyAfterwards) {
  // With version isolation on, the instance's mods live in its own version folder, which is where
  // the jars are placed below.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.version_isolation = true; });
  // The record names Fabric 0.14.0 while the JSON has forge and optifine patches and no fabric
  // one. That makes it visible later that the rebuild starts from the game patch and not from the
  // patches found.
  const Instance instance = add_instance("Fab", kVanilla, ModLoader{ModLoaderStatus::Installed, ModLoaderType::Fabric,
                                                                    "0.14.0", std::nullopt},
                                         OptiFine{"x", "HD_U_I6", ModLoaderStatus::Installed});
  const fs::path mods = instance.version_path / "mods";
  // The first two names match the Fabric API pattern and sit directly in mods. The others miss it
  // by the dash, the prefix or the ending, or lie in a subfolder.
  for (const char* name : {"fabric-api-0.92.2+1.20.1.jar", "Quilted-Fabric-API-7.4.0.jar", "fabric-api.jar",
                           "my-fabric-api-addon.jar", "fabric-api-1.0.jar.disabled", "sub/fabric-api-2.jar"}) {
    write_text(mods / name, "x");
  }
  // A refused kind changes nothing, not even the Fabric API jars.
  const std::string json_before = read_text(instance.version_path / "Fab.json");
  auto refused = run(change_mod_loader(handle(), instance.id, {ModLoaderType::Quilt, "0.26.0", "", true, std::nullopt},
                                       std::nullopt));
  EXPECT_EQ(refused.error().message, "UNSUPPORTED_MOD_LOADER");
  EXPECT_TRUE(fs::exists(mods / "fabric-api-0.92.2+1.20.1.jar"));
  EXPECT_EQ(read_text(instance.version_path / "Fab.json"), json_before);

  // One release for the game version, so the change queues a Fabric API jar on top of the loader's
  // libraries.
  packs = std::vector<ProjectVersionPack>{
      {"1.20.1", {{"release", "2024", "https://cdn.modrinth.com/n.jar", "ee", "fabric-api-0.100.0+1.20.1.jar"}}}};
  auto changed = run(change_mod_loader(handle(), instance.id, {ModLoaderType::Fabric, "0.15.11", "", true, std::nullopt},
                                       std::nullopt));
  ASSERT_TRUE(changed) << changed.error().message;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(mods)) {
    if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), mods).string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // The two matching jars are gone, and the subfolder was not searched. The new 0.100.0 jar is
  // absent because it is only queued, not downloaded.
  EXPECT_EQ(left, (std::vector<std::string>{"fabric-api-1.0.jar.disabled", "fabric-api.jar", "my-fabric-api-addon.jar",
                                            "sub/fabric-api-2.jar"}));

  const version::McClientInfo saved = *version::read_client_info(read_text(instance.version_path / "Fab.json"));
  EXPECT_EQ(saved.id, "Fab");
  EXPECT_EQ(saved.jar, "Fab");
  EXPECT_EQ(saved.client_version, "1.20.1");
  EXPECT_EQ(saved.java_version->major_version, 17);
  // The forge and optifine patches are dropped: game is kept as the base and fabric is put on it.
  ASSERT_EQ(saved.patches.size(), 2u);
  EXPECT_EQ(saved.patches[0].id, "game");
  EXPECT_EQ(saved.patches[1].id, "fabric");
  // The old list began with asm 9.7. The rebuilt one begins with the game patch's brigadier, so
  // the former merged libraries were not carried over.
  EXPECT_EQ(library_names(saved.libraries).front(), "com.mojang:brigadier:1.0");

  const Instance record = on_disk(instance);
  EXPECT_EQ(record.mod_loader, (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Fabric, "0.15.11", std::nullopt}));
  // The record still has OptiFine as installed, although its patch is gone from the version JSON.
  EXPECT_EQ(record.optifine->status, ModLoaderStatus::Installed);
  // Only the record on disk has the new loader at this point; the map in memory still holds
  // 0.14.0. Code that runs after the change must not take the two as equal.
  EXPECT_EQ(in_map(instance).mod_loader.version, "0.14.0");

  bool found = false;
  for (const auto& group : tasks::list_task_groups(handle().state<tasks::TaskMonitor>())) {
    // The text behind the @ is not fixed, so the group is found by its beginning; rfind with
    // position 0 matches only at the start of the name.
    if (group.task_group.rfind("change-mod-loader?Fabric 0.15.11@", 0) != 0) continue;
    found = true;
    // Five libraries from the profile plus the Fabric API jar.
    EXPECT_EQ(group.task_descs.size(), 6u);
  }
  EXPECT_TRUE(found);
}

TEST_F(FabricAndChangeTest, ChangeAvailabilityAndTheVersionJsonsThatRefuseIt) {
  // A game patch is enough for a change to be possible. The loader recorded for the instance may
  // be Unknown.
  const Instance ok = add_instance("ok", R"({"id":"ok","patches":[{"id":"game"}]})",
                                   ModLoader{ModLoaderStatus::Installed, ModLoaderType::Unknown, "", std::nullopt});
  EXPECT_EQ(shown(run(check_change_mod_loader_availablity(handle(), ok.id))), "true");
  // Three ways to be refused with the same error: no patches to rebuild from, a componentProfile
  // beside a good game patch, and text that is not JSON.
  for (const char* json : {R"({"id":"x"})", R"({"id":"x","patches":[{"id":"game"}],"componentProfile":{"platform":"p",
                            "compatibleJavaMajors":[],"compatibleJavaName":null,"mavenFiles":[]}})", "not json"}) {
    const Instance bad = add_instance("bad", json, ModLoader{});
    EXPECT_EQ(run(check_change_mod_loader_availablity(handle(), bad.id)).error().message, "NOT_SUPPORT_CHANGE_MOD_LOADER");
    auto changed = run(change_mod_loader(handle(), bad.id, {ModLoaderType::Fabric, "0.15.11", "", true, std::nullopt}, false));
    ASSERT_FALSE(changed);
    // The refusal comes before any write, so even the unreadable text stays as it was, byte for
    // byte.
    EXPECT_EQ(read_text(bad.version_path / "bad.json"), json);
  }
  // A copy of a good instance under an id the app does not have, so only the lookup by id can
  // fail.
  Instance gone = ok;
  gone.id = "gone";
  EXPECT_EQ(run(check_change_mod_loader_availablity(handle(), gone.id)).error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST(FabricApiJarName, MatchesTheWholeNameInAnyCase) {
  // The part between the dash and .jar may be empty, and neither the prefix nor the ending depends
  // on case.
  for (const char* name : {"fabric-api-0.92.2+1.20.1.jar", "Quilted-Fabric-API-7.4.0.JAR", "fabric-api-.jar"}) {
    EXPECT_TRUE(is_fabric_api_jar_name(name)) << name;
  }
  // The dash after api is required, nothing may stand before the prefix except forms such as
  // Quilted-, and .jar must be the very end. These names belong to files that a loader change has
  // to leave alone.
  for (const char* name : {"fabric-api.jar", "my-fabric-api-addon.jar", "fabric-api-1.0.jar.disabled", "fabric-api-"}) {
    EXPECT_FALSE(is_fabric_api_jar_name(name)) << name;
  }
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
