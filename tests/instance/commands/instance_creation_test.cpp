// Creating an instance against loopback sources: the version folder and its files, the one
// game-client group, the refusals that leave the disk as it was, the retries on the virtual
// clock, the loader and OptiFine choices and the language preset.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "creation_test_support.hpp"
#include "instance/commands/instance_creation.hpp"
#include "instance/helpers/creation_mark.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "support/hooked_file_ops.hpp"
#include "instance/version/client_info.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

using testing::read_text;
using testing::write_text;
using test::http::json_reply;
using test::http::status_reply;

// Tests take the request built by args, change a field or two, hand it to create and then check up
// to three places: the files under folder(name), the download groups that were scheduled, and the
// requests counted by the two loopback sources, official and mirror.
class InstanceCreationTest : public testing::CreationAppTest {
 protected:
  // Builds a plain vanilla request that is valid as it stands. Unknown with an empty version
  // stands for no mod loader. The game id and the address of its version JSON are separate fields,
  // so a test that changes one must decide what the other should be.
  CreateInstanceArgs args(const std::string& name) {
    CreateInstanceArgs a;
    a.directory = {"Main", game_dir_};
    a.name = name;
    a.description = "my pack";
    a.icon_src = "/images/icons/GrassBlock.png";
    a.game = {"1.20.1", "release", "2023-06-12T13:25:51+00:00", official.url("/versions/1.20.1.json")};
    a.mod_loader = {ModLoaderType::Unknown, "", "", true, std::nullopt};
    return a;
  }

  // Builds the path without touching the disk, so it also serves to check that a folder was not
  // made.
  fs::path folder(const std::string& name) const { return game_dir_ / "versions" / name; }
};

TEST_F(InstanceCreationTest, AVanillaInstanceIsWrittenScheduledAndFoundByTheNextScan) {
  auto created = create(args("Pack"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(is_valid_instance_id(*created));
  EXPECT_EQ(created->size(), 36u);

  // The written JSON takes the instance's name as its id and jar. The game's own version is kept
  // in the single patch called "game", which is where 1.20.1 must still be found.
  const version::McClientInfo client = *version::read_client_info(read_text(folder("Pack") / "Pack.json"));
  EXPECT_EQ(client.id, "Pack");
  EXPECT_EQ(client.jar, "Pack");
  ASSERT_EQ(client.patches.size(), 1u);
  EXPECT_EQ(client.patches[0].id, "game");
  EXPECT_EQ(client.patches[0].version, "1.20.1");
  EXPECT_EQ(client.patches[0].priority, 0);
  EXPECT_EQ(client.patches[0].jar, "Pack");
  EXPECT_FALSE(client.patches[0].inherits_from);

  const Instance record = stored_record(folder("Pack"));
  EXPECT_EQ(record.id, *created);
  EXPECT_EQ(record.name, "Pack");
  EXPECT_EQ(record.display_name, "");
  EXPECT_EQ(record.description, "my pack");
  EXPECT_EQ(record.version, "1.20.1");
  EXPECT_EQ(record.version_path, folder("Pack"));
  // With no loader chosen there is nothing left to install, so the status is Installed from the
  // start. A Forge instance starts as NotDownloaded instead.
  EXPECT_EQ(record.mod_loader, (ModLoader{ModLoaderStatus::Installed, ModLoaderType::Unknown, "", std::nullopt}));
  EXPECT_FALSE(record.optifine);
  EXPECT_FALSE(record.origin);
  EXPECT_FALSE(record.isolation_locked);
  // The quotes are part of the search, so a longer text that merely contains Main would not count.
  // The name of the game directory must not end up in the instance's own record.
  EXPECT_EQ(read_text(folder("Pack") / "olvexcfg.json").find("\"Main\""), std::string::npos);
  EXPECT_FALSE(fs::exists(game_dir_ / "options.txt"));

  // One group: the client jar from the object store, then the mirror; the planned library; the
  // missing asset object.
  const auto scheduled = groups("game-client?Pack@");
  ASSERT_EQ(scheduled.size(), 1u);
  const auto lines = sources_of(scheduled[0]);
  ASSERT_EQ(lines.size(), 3u);
  // The candidates of one download are joined by " | " in the order they are tried. The object
  // store address is built from the client's SHA-1, and the address on the public host stays as
  // the last resort.
  EXPECT_EQ(lines[0], official.url("/v1/objects/") + testing::kClientSha1 + "/client.jar | " +
                          mirror.url("/version/1.20.1/client") + " | https://piston-data.mojang.com/v1/objects/" +
                          testing::kClientSha1 + "/client.jar");
  // The jar is saved under the instance's name, not as client.jar, to agree with the jar member
  // checked above. The SHA-1 travels with the task.
  const auto& jar = scheduled[0].task_descs[0].payload.download()->engine();
  EXPECT_EQ(jar.dest, folder("Pack") / "Pack.jar");
  EXPECT_EQ(jar.sha1, testing::kClientSha1);
  EXPECT_EQ(lines[1], official.url("/lib/com.mojang:brigadier:1.0.18"));
  // An asset object is stored under the first two characters of its hash, so a hash of forty ones
  // gives /11/ followed by the whole hash.
  EXPECT_NE(lines[2].find("/11/1111111111111111111111111111111111111111"), std::string::npos) << lines[2];
  // The official source was asked first and answered: no mirror request.
  EXPECT_EQ(official.request_count("/versions/1.20.1.json"), 1u);
  EXPECT_TRUE(mirror.requests().empty());

  // The instance map is left alone; once the group has brought the client jar, the next scan
  // brings the instance in.
  EXPECT_TRUE(map().empty());
  // Nothing is really downloaded here, so the jar is put in place by hand to stand for a finished
  // group. The argument false asks for an ordinary rescan, while the test of killed creations
  // passes true for the start-up one.
  helpers::testing::write_client_jar(folder("Pack") / "Pack.jar", "1.20.1");
  run(helpers::refresh_instances(handle(), false));
  const InstanceMap instances = map();
  // The id returned by create must be the key the scan uses, which ties the answer of the command
  // to the record on disk.
  ASSERT_EQ(instances.count(*created), 1u);
  EXPECT_EQ(instances.at(*created).name, "Pack");
}

TEST_F(InstanceCreationTest, TheObjectStoreAddressIsACandidateOnceAndTheMirrorComesFirstWhenPreferred) {
  // Here the version JSON itself names the object store address as the client's. Two of the usual
  // three candidates are then the same, and the list must shrink to two instead of trying one
  // address twice.
  official.route("/versions/1.20.1.json",
                 json_reply(version_json(official.url("/v1/objects/") + testing::kClientSha1 + "/client.jar")));
  // The strategy governs both the fetch of the version JSON and the order of the jar's candidates,
  // so both are checked below.
  config([](launcher_config::LauncherConfig& c) { c.download.source.strategy = "mirror"; });
  mirror.route("/version/1.20.1/json",
               json_reply(version_json(official.url("/v1/objects/") + testing::kClientSha1 + "/client.jar")));
  ASSERT_TRUE(create(args("Once")));
  const auto lines = sources_of(groups("game-client?Once@").at(0));
  EXPECT_EQ(lines[0], mirror.url("/version/1.20.1/client") + " | " + official.url("/v1/objects/") + testing::kClientSha1 +
                          "/client.jar");
  EXPECT_EQ(mirror.request_count("/version/1.20.1/json"), 1u);
  EXPECT_EQ(official.request_count("/versions/1.20.1.json"), 0u);

  // A game id that needs escaping enters the mirror's path as one segment.
  auto odd = args("Odd");
  // Left unescaped, the slashes and dots would lead to another path and the question mark would
  // start a query. Escaped, "/" becomes %2F and "?" becomes %3F while the dots stay, so the id
  // remains a single path segment.
  odd.game.id = "1.20.1/../x?y";
  mirror.route("/version/1.20.1%2F..%2Fx%3Fy/json", json_reply(version_json()));
  ASSERT_TRUE(create(odd));
  EXPECT_EQ(mirror.request_count("/version/1.20.1%2F..%2Fx%3Fy/json"), 1u);
}

TEST_F(InstanceCreationTest, RefusedNamesTouchNothing) {
  // No versions folder yet in this game directory: a refusal must not even make it.
  const fs::path fresh = tmp_ / "Fresh";
  fs::create_directories(fresh);
  // The names cover the empty and dot names, both path separators, a trailing dot or space,
  // reserved device names in either case and with an extension, a colon and a control character.
  // The escape \x01 ends before the "n" because that is not a hex digit; a letter from a to f
  // there would be read as part of it.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "x.", "x ", "con", "LPT1.txt", "a:b", "bad\x01name"}) {
    auto a = args(name);
    a.directory = {"Fresh", fresh};
    auto refused = create(a);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "INVALID_NAME_ERROR") << name;
  }
  EXPECT_TRUE(fs::is_empty(fresh));
  // A count of zero shows that the name is checked before the version JSON is asked for, so a
  // refusal costs no network traffic.
  EXPECT_EQ(official.request_count("/versions/1.20.1.json"), 0u);

  // Taken in any letter case, by a folder or a file: nothing changes.
  fs::create_directories(folder("pack"));
  // The accented capital makes the comparison depend on more than ASCII case rules, and a plain
  // file holds the name here, where the other entry is a folder.
  write_text(game_dir_ / "versions" / "ÉCLAIR", "a file");
  // The tree is taken after both entries exist and compared after the loop, so one comparison
  // covers all three refusals.
  const auto before = helpers::testing::tree(game_dir_);
  for (const char* name : {"Pack", "PACK", "éclair"}) {
    auto refused = create(args(name));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "CONFLICT_NAME_ERROR") << name;
  }
  EXPECT_EQ(helpers::testing::tree(game_dir_), before);
  EXPECT_TRUE(groups("game-client?").empty());
}

TEST_F(InstanceCreationTest, AGameDirectoryThatIsNotAbsoluteIsRefusedBeforeTheDisk) {
  // Relative paths would be taken against the working folder: run in an empty one.
  const fs::path work = tmp_ / "work";
  fs::create_directories(work);
  const fs::path was = fs::current_path();
  // The working folder belongs to the whole process, so the old one is kept and put back once the
  // loop is done. The checks after it use absolute paths and do not depend on it.
  fs::current_path(work);
  for (const char* dir : {"", "games", "./games", "../games"}) {
    auto a = args("Pack");
    a.directory = {"Relative", dir};
    auto refused = create(a);
    ASSERT_FALSE(refused) << dir;
    EXPECT_EQ(refused.error().message, "INVALID_SOURCE_PATH") << dir;
  }
  fs::current_path(was);
  EXPECT_TRUE(fs::is_empty(work));
  // From the empty work folder, "../games" would resolve to this path, outside the folder checked
  // just above, so it needs a check of its own.
  EXPECT_FALSE(fs::exists(tmp_ / "games"));
  EXPECT_EQ(official.request_count("/versions/1.20.1.json"), 0u);
  EXPECT_TRUE(groups("game-client?").empty());
}

// A kill at any step of a creation leaves what was on disk before that step. Each such state is
// taken (a copy of the folder as each file step is about to run) and put back in turn: the
// start-up scan removes every marked one, a creation of the name succeeds over it, and the one
// state without the mark (the folder just made) is left alone.
TEST_F(InstanceCreationTest, WhatAKilledCreationLeftIsRemovedAndOnlyWhenItIsMarked) {
  const fs::path versions = game_dir_ / "versions";
  const fs::path snapshots = tmp_ / "snapshots";
  std::vector<fs::path> states;
  bool swept_while_running = false;
  // The hook is called before a file step runs, so a copy made in it shows the result of the steps
  // before. Returning nullopt lets the step go ahead, and the creation is watched without being
  // disturbed. Steps that run before the folder exists have no state to keep and are skipped.
  test::HookedFileOps watching([&](const test::FileStep& step) -> std::optional<int> {
    if (!fs::exists(folder("Pack"))) return std::nullopt;
    const fs::path state = snapshots / std::to_string(step.number);
    std::error_code ec;
    fs::create_directories(state, ec);
    fs::copy(folder("Pack"), state, fs::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    states.push_back(state);
    // The start-up sweep never takes the folder of a creation under way.
    if (fs::exists(folder("Pack") / helpers::kCreationMarkName)) {
      // The sweep stands on the left of the "or" so that it still runs at later steps after one
      // call has returned true. With the operands swapped, the first true would stop further
      // calls.
      swept_while_running = helpers::sweep_interrupted_creation(versions, "Pack") || swept_while_running;
    }
    return std::nullopt;
  });
  auto created = create(args("Pack"), &watching);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(swept_while_running);
  EXPECT_FALSE(fs::exists(folder("Pack") / helpers::kCreationMarkName));
  // The lower bound keeps the loop below from passing with little or nothing to check.
  ASSERT_GE(states.size(), 4u);
  fs::remove_all(folder("Pack"));

  std::size_t marked = 0;
  for (const fs::path& state : states) {
    SCOPED_TRACE(state.filename().string());
    const bool has_mark = fs::exists(state / helpers::kCreationMarkName);
    marked += has_mark ? 1 : 0;
    // Restores one state exactly, clearing the folder first so that nothing from the previous
    // round mixes in. It is used twice per state because the scan may have removed the folder
    // before the creation is tried.
    const auto put_back = [&] {
      fs::remove_all(folder("Pack"));
      fs::copy(state, folder("Pack"), fs::copy_options::recursive);
    };
    put_back();
    const auto before = helpers::testing::tree(folder("Pack"));
    run(helpers::refresh_instances(handle(), true));
    EXPECT_EQ(fs::exists(folder("Pack")), !has_mark);
    if (!has_mark) {
      EXPECT_EQ(helpers::testing::tree(folder("Pack")), before);
    }

    put_back();
    // The name differs in case from the leftover folder. Over a marked leftover the creation
    // succeeds and Pack is gone, so PACK has to be removed before the next round. Over an unmarked
    // one the name counts as taken and the contents must stay as they were.
    auto again = create(args("PACK"));
    if (has_mark) {
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_FALSE(fs::exists(folder("Pack")));
      fs::remove_all(folder("PACK"));
    } else {
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().message, "CONFLICT_NAME_ERROR");
      EXPECT_EQ(helpers::testing::tree(folder("Pack")), before);
    }
  }
  // Only the empty folder, before its mark, goes unmarked.
  EXPECT_EQ(marked, states.size() - 1);

  // A finished instance that kept its mark (its jar came after the kill) stays and is listed;
  // only the mark goes.
  fs::remove_all(folder("Pack"));
  // The last state was copied just before the final file step, when the mark was still there.
  // Adding the jar turns it into a complete instance, which a start-up scan must keep in spite of
  // the mark.
  fs::copy(states.back(), folder("Pack"), fs::copy_options::recursive);
  ASSERT_TRUE(fs::exists(folder("Pack") / helpers::kCreationMarkName));
  helpers::testing::write_client_jar(folder("Pack") / "Pack.jar", "1.20.1");
  run(helpers::refresh_instances(handle(), true));
  EXPECT_FALSE(fs::exists(folder("Pack") / helpers::kCreationMarkName));
  EXPECT_EQ(map().size(), 1u);
}

TEST_F(InstanceCreationTest, OfTwoCreationsOfOneNameAtOnceOneWinsAndKeepsItsFolder) {
  // Both creations are spawned before either is waited for, so that they can overlap; the create
  // helper is not used here.
  CreationOptions options;
  options.sleeper = &time;
  auto first = shell_.runtime->spawn(create_instance(handle(), args("Twin"), options));
  auto second = shell_.runtime->spawn(create_instance(handle(), args("Twin"), options));
  auto a = std::move(first).wait();
  auto b = std::move(second).wait();
  // There are two layers of result. The outer one tells that the task delivered an answer, the
  // inner one whether the creation succeeded. Comparing the inner flags for inequality demands
  // exactly one success.
  ASSERT_TRUE(a && b);
  ASSERT_NE(a->has_value(), b->has_value());
  const auto& winner = a->has_value() ? *a : *b;
  const auto& loser = a->has_value() ? *b : *a;
  EXPECT_EQ(loser.error().message, "CONFLICT_NAME_ERROR");
  // The record must hold the winner's id, which shows that the loser neither overwrote the folder
  // nor cleaned it away while backing out.
  EXPECT_EQ(stored_record(folder("Twin")).id, winner.value());
  EXPECT_EQ(groups("game-client?Twin@").size(), 1u);
}

TEST_F(InstanceCreationTest, TheVersionJsonIsRetriedRoundRobinOnTheVirtualClock) {
  config([](launcher_config::LauncherConfig& c) { c.download.source.strategy = "official"; });
  official.route("/versions/1.20.1.json", status_reply(503));
  // The first request to the mirror gets a 500 and the next one the JSON. With the official source
  // at 503 throughout, the fourth attempt overall is the first that can succeed.
  mirror.route("/version/1.20.1/json", test::http::sequence({status_reply(500), json_reply(version_json())}));
  const auto start = time.now();
  ASSERT_TRUE(create(args("Late")));
  // official, mirror (500), official, mirror (ok): pauses of 1, 2 and 3 seconds.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(time.now() - start).count(), 6);
  EXPECT_EQ(official.request_count("/versions/1.20.1.json"), 2u);

  mirror.route("/version/1.20.1/json", status_reply(502));
  const auto again = time.now();
  auto failed = create(args("Never"));
  ASSERT_FALSE(failed);
  // Attempts alternate and start with the official source, so the tenth goes to the mirror. The
  // reported error is therefore its 502 and not the 503 of the other source.
  EXPECT_NE(failed.error().message.find("502"), std::string::npos) << failed.error().message;
  // Ten attempts, nine pauses: 1 + 2 + 3 + 4 + 5 * 5.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(time.now() - again).count(), 35);
  EXPECT_FALSE(fs::exists(folder("Never")));
}

TEST_F(InstanceCreationTest, BrokenVersionFilesAndRefusedLoadersLeaveNoFolder) {
  struct Case {
    std::string json;
    std::string url;
    ModLoaderType loader;
    std::string error;
  };
  // This JSON has a downloads member but no client in it, while the next one has a client whose
  // address cannot be parsed. Both must give the same parse error.
  const std::string no_client = R"({"id":"1.20.1","assetIndex":{"id":"t5","sha1":"","size":0,"totalSize":0,"url":""},
                                     "downloads":{"server":{"sha1":"","size":0,"url":"https://x.example/s.jar"}}})";
  const std::string bad_url = R"({"id":"1.20.1","downloads":{"client":{"sha1":"ab","size":0,"url":"no url"}}})";
  const Case cases[] = {
      {no_client, "/versions/1.20.1.json", ModLoaderType::Unknown, "CLIENT_JSON_PARSE_ERROR"},
      {bad_url, "/versions/1.20.1.json", ModLoaderType::Unknown, "CLIENT_JSON_PARSE_ERROR"},
      {version_json(), "not a url", ModLoaderType::Unknown, "CLIENT_JSON_PARSE_ERROR"},
      {version_json(), "/versions/1.20.1.json", ModLoaderType::Quilt, "UNSUPPORTED_MOD_LOADER"},
      {version_json(), "/versions/1.20.1.json", ModLoaderType::LegacyForge, "UNSUPPORTED_MOD_LOADER"},
      {version_json(), "/versions/1.20.1.json", ModLoaderType::LiteLoader, "UNSUPPORTED_MOD_LOADER"},
  };
  for (const Case& c : cases) {
    official.route("/versions/1.20.1.json", json_reply(c.json));
    auto a = args("Broken");
    // A value that starts with a slash is a path on the loopback source. Anything else is passed
    // on untouched, so "not a url" reaches the creation as it is.
    if (c.url.front() == '/') a.game.url = official.url(c.url);
    else a.game.url = c.url;
    a.mod_loader.loader_type = c.loader;
    auto failed = create(a);
    ASSERT_FALSE(failed) << c.error;
    EXPECT_EQ(failed.error().message, c.error);
    // All cases share one name, so a folder left by one of them would also turn the next error
    // into a name conflict.
    EXPECT_FALSE(fs::exists(folder("Broken"))) << c.error;
  }
  EXPECT_TRUE(groups("game-client?").empty());
}

TEST_F(InstanceCreationTest, LoaderAndOptiFineChoices) {
  auto forge = args("Forged");
  // The last value is the loader's branch and must come back in the record. Choosing Forge also
  // locks isolation, which the vanilla instance of the first test does not have.
  forge.mod_loader = {ModLoaderType::Forge, "47.3.0", "", true, std::string("main")};
  ASSERT_TRUE(create(forge));
  Instance record = stored_record(folder("Forged"));
  EXPECT_EQ(record.mod_loader, (ModLoader{ModLoaderStatus::NotDownloaded, ModLoaderType::Forge, "47.3.0", "main"}));
  EXPECT_TRUE(record.isolation_locked);
  EXPECT_EQ(queued_installers, (std::vector<std::string>{"forge 1.20.1 47.3.0"}));
  // The installer is the last download of the game-client group itself, so it is fetched along
  // with the client files.
  EXPECT_EQ(sources_of(groups("game-client?Forged@").at(0)).back(), official.url("/installer/forge"));

  auto optifine = args("Opti");
  // The record joins the two parts as HD_U and I6 into HD_U_I6, while the download address keeps
  // them as separate segments. OptiFine has its own status, so the mod loader can be Installed
  // while OptiFine is still NotDownloaded.
  optifine.optifine = helpers::loader::OptiFineResourceInfo{"OptiFine_1.20.1_HD_U_I6.jar", "I6", "HD_U"};
  ASSERT_TRUE(create(optifine));
  record = stored_record(folder("Opti"));
  EXPECT_EQ(record.optifine, (OptiFine{"OptiFine_1.20.1_HD_U_I6.jar", "HD_U_I6", ModLoaderStatus::NotDownloaded}));
  EXPECT_EQ(record.mod_loader.status, ModLoaderStatus::Installed);
  EXPECT_TRUE(record.isolation_locked);
  EXPECT_EQ(sources_of(groups("game-client?Opti@").at(0)).back(), mirror.url("/optifine/1.20.1/HD_U/I6"));

  auto versioned = args("Versioned");
  // A modpack version is enough to lock isolation, even without a loader or OptiFine.
  versioned.modpack_version = "2.0";
  ASSERT_TRUE(create(versioned));
  EXPECT_TRUE(stored_record(folder("Versioned")).isolation_locked);
  EXPECT_EQ(stored_record(folder("Versioned")).modpack_version, "2.0");

  // The Fabric API: asked for unless refused, never for a pack from this computer.
  struct Api {
    std::optional<bool> choice;
    bool local;
    bool looked_up;
  };
  const fs::path archive = tmp_ / "pack.zip";
  helpers::testing::write_zip(archive, {{"modrinth.index.json", "{}"}});
  int n = 0;
  // An unset choice counts as yes. The last case asks for the API and still gets no lookup,
  // because the local origin outweighs the choice.
  for (const Api& c : {Api{std::nullopt, false, true}, Api{true, false, true}, Api{false, false, false},
                       Api{true, true, false}}) {
    // Cleared in each round so that the size checked below counts the lookups of one creation.
    fabric_api_lookups.clear();
    auto fabric = args("Fabric" + std::to_string(++n));
    fabric.mod_loader = {ModLoaderType::Fabric, "0.15.11", "", true, std::nullopt};
    fabric.install_fabric_api = c.choice;
    if (c.local) fabric.origin = ModpackOriginInput{OriginPlatform::Local, "p", "v", "", {}, {}, ModLoaderType::Fabric,
                                                    archive.string()};
    auto created = create(fabric);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(fabric_api_lookups.size(), c.looked_up ? 1u : 0u) << n;
    const Instance fab = stored_record(folder(fabric.name));
    // Fabric is Installed at once, where Forge is not: its main class and its patch, placed last,
    // are already in the version JSON when the creation ends.
    EXPECT_EQ(fab.mod_loader.status, ModLoaderStatus::Installed);
    const version::McClientInfo json = *version::read_client_info(read_text(folder(fabric.name) / (fabric.name + ".json")));
    EXPECT_EQ(json.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(json.patches.back().id, "fabric");
  }
}

TEST_F(InstanceCreationTest, TheLanguagePresetFollowsTheLauncherLanguageAndTheGameVersion) {
  auto paths = handle().paths().resource_dir();
  ASSERT_TRUE(paths);
  write_text(*paths / "assets" / "game" / "versions.txt", "1.0\n1.1\n1.10.2\n1.11\n1.20.1\n");
  struct Case {
    std::string language;
    std::string game;
    std::string content;  // empty: no file
  };
  // The expected code has two forms: zh_CN from 1.1 up to 1.10.2 and zh_cn from 1.11 on, with no
  // file for 1.0. Version 26.9 is not in the list written above and is treated like the newest
  // ones. Traditional Chinese and English get no preset.
  const Case cases[] = {{"zh-Hans", "1.0", ""},          {"zh-Hans", "1.1", "lang:zh_CN\n"},
                        {"zh-Hans", "1.10.2", "lang:zh_CN\n"}, {"zh-Hans", "1.11", "lang:zh_cn\n"},
                        {"zh-Hans", "1.20.1", "lang:zh_cn\n"}, {"zh-Hans", "26.9", "lang:zh_cn\n"},
                        {"zh-Hant", "1.20.1", ""},         {"en", "1.20.1", ""}};
  int n = 0;
  for (const Case& c : cases) {
    config([&](launcher_config::LauncherConfig& conf) { conf.general.general.language = c.language; });
    // Isolated, so that each instance has its own game directory.
    auto a = args("Lang" + std::to_string(++n));
    // The address still points to the 1.20.1 JSON, so all cases fetch the same path and the
    // requested id decides the preset.
    a.game.id = c.game;
    a.modpack_version = "1";
    ASSERT_TRUE(create(a)) << c.game;
    const fs::path options = folder(a.name) / "options.txt";
    if (c.content.empty()) {
      EXPECT_FALSE(fs::exists(options)) << c.language << " " << c.game;
    } else {
      EXPECT_EQ(read_text(options), c.content) << c.game;
    }
  }
  // A shared game directory keeps the options it has.
  config([&](launcher_config::LauncherConfig& conf) { conf.general.general.language = "zh-Hans"; });
  // For zh-Hans on 1.20.1 the preset would be lang:zh_cn, so an unchanged file shows that existing
  // options win over it.
  write_text(game_dir_ / "options.txt", "lang:en_us\nfov:70\n");
  ASSERT_TRUE(create(args("Shared")));
  EXPECT_EQ(read_text(game_dir_ / "options.txt"), "lang:en_us\nfov:70\n");
}

}  // namespace
}  // namespace olvex::instance::commands
