// The publishable check and the publish tree through `olvex invoke`: the component marker and
// its snapshot, and the tree of a fixture instance against the previous release its line
// answers (ghosts, proposed rules, files kept under a folder rule, once files, changes against
// the instance's own baseline), with the line's refusals and the loaders without lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "support/digest.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace publish_tree_invoke_test {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using test::http::json_reply;
using test::http::status_reply;

// Slug, game version and loader make up the path, so a request for another version or loader would
// miss the route set on it.
constexpr const char* kLinePath = "/api/modpacks/projects/kelm-pack/lines/1.20.1/fabric";

// Opening the stream truncates an existing file, which lets `set_loader` write a changed record
// back over the old one.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// With no project the member is left out entirely, which differs from passing an empty slug: the
// first gives a tree without a previous release, the second is refused.
json::Value instance_args(const test::FixtureInstance& instance, std::optional<std::string> project = std::nullopt) {
  json::Value args = json::Value::object({{"instanceId", std::string(instance.id)}});
  if (project) args.as_object().insert_or_assign("project", json::Value(*project));
  return args;
}

class PublishTreeInvokeTest : public PublishChannelFake {
 protected:
  // Swaps the loader by replacing the first match of `from` in the instance's version record and
  // leaving the other bytes alone. The assertion stops the helper if the fixture no longer holds
  // that text, since the test would otherwise go on with the old loader.
  void set_loader(const test::FixtureInstance& instance, const std::string& from, const std::string& to) {
    const fs::path record = instance_dir(instance) / (std::string(instance.folder) + ".json");
    std::ifstream in(record, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    put(record, text);
  }
};

TEST_F(PublishTreeInvokeTest, PublishableByTheComponentMarkerAndItsSnapshot) {
  const fs::path plain = instance_dir(test::kFixtureFabric);
  const fs::path mmc = instance_dir(test::kFixtureMultiMc);
  // A stale snapshot beside an ordinary instance changes nothing; a folder is no marker.
  put(plain / "olvex-multimc-profile.json", "{not json");
  EXPECT_EQ(answer_text(invoke("check_campus_modpack_publishable", instance_args(test::kFixtureFabric))), "null");
  // Creates a directory under the marker's name, so a check for mere existence of the path would
  // wrongly treat this instance as marked.
  fs::create_directories(instance_dir(test::kFixtureVanilla) / "olvex-multimc-components.json");
  EXPECT_EQ(answer_text(invoke("check_campus_modpack_publishable", instance_args(test::kFixtureVanilla))), "null");

  struct Case {
    std::optional<std::string> snapshot;  // none: no snapshot file
    std::string answer;
  };
  // A missing snapshot, cut-off JSON and a root that is an array all give the same code; only the
  // complete object is answered with null, meaning nothing stands in the way.
  const std::vector<Case> cases = {
      {std::nullopt, "\"MODPACK_EXPORT_PROFILE_MISSING\""},
      {"{\"schema\": 2,", "\"MODPACK_EXPORT_PROFILE_MISSING\""},
      {"[]", "\"MODPACK_EXPORT_PROFILE_MISSING\""},
      {R"({"schema":2,"mmcPack":{"components":[]},"instanceCfg":{},"localPatches":{},"localLibraries":[]})", "null"},
  };
  for (const Case& c : cases) {
    // Clears the snapshot of the previous case, so that a case without one really runs without the
    // file. Removing an absent file is no error.
    fs::remove(mmc / "olvex-multimc-profile.json");
    if (c.snapshot) put(mmc / "olvex-multimc-profile.json", *c.snapshot);
    const auto run = invoke("check_campus_modpack_publishable", instance_args(test::kFixtureMultiMc));
    EXPECT_EQ(answer_text(run), c.answer) << c.snapshot.value_or("<none>") << run.err;
  }
  EXPECT_EQ(answer_text(invoke("check_campus_modpack_publishable", json::Value::object({{"instanceId", "nope"}}))),
            "\"INSTANCE_NOT_FOUND_BY_ID\"");
  // Covers every invocation above: the check is answered from disk alone.
  EXPECT_TRUE(community_.requests().empty());
}

TEST_F(PublishTreeInvokeTest, TheTreeAgainstThePreviousRelease) {
  const fs::path dir = instance_dir(test::kFixtureFabric);
  const std::string options = test::read_data_file("modpack_publish/options-1.20.1.txt");
  const std::string kept = test::read_data_file("mods/mods.toml/jei-1.20.1-15.20.0.104.mods.toml");
  const std::string jei = test::read_data_file("mods/mods.toml/appleskin-forge-1.20.1-2.5.1.mods.toml");
  // These seven bytes match the hash and size given to the baseline below, so a.jar counts as
  // unchanged later on.
  put(dir / "mods/a.jar", "enabled");
  put(dir / "mods/a.jar.disabled", "disabled twin");
  // The upper-case suffix checks that the twin is recognised whatever its case; the tree lists it
  // as "mods/B.jar".
  put(dir / "mods/B.jar.DISABLED", "off");
  put(dir / "mods/c.jar.disabled", "off");
  put(dir / "config/x.cfg.disabled", "outside mods");
  put(dir / "config/kept.toml", kept);
  // The appended text is 9 bytes long, which is where the `jei.size() + 9` in the expected change
  // comes from. Both the baseline and the release carry the hash of the unedited text.
  put(dir / "config/jei.toml", jei + "# edited\n");
  put(dir / "saves/World/level.dat", "nbt");
  put(dir / "options.txt", options);
  // The instance's own baseline knows a.jar and the older jei.toml.
  mu::ModpackBaseline baseline = mu::refresh_baseline_files(
      {mu::ModpackPlatform::Campus, "kelm-pack", "7"}, {ModLoaderType::Fabric, "0.14.21"},
      {{"mods/a.jar", test::sha1_hex("enabled"), 7, false, mu::BaselineFileState::Managed},
       {"config/jei.toml", test::sha1_hex(jei), jei.size(), false, mu::BaselineFileState::Managed}});
  // The baseline has to be on disk before the invocation, which can learn of it only from the
  // instance folder.
  ASSERT_TRUE(mu::save_modpack_baseline(baseline, dir));

  const std::string jei_sha1 = test::sha1_hex(jei);
  // The release differs from the disk in chosen ways: kept.toml is identical, jei.toml is older,
  // gone.toml has no local file and no hash, and "Options.txt" is spelled with a capital. The
  // "resourcepacks" rule names a folder the expected ghosts treat as absent.
  community_.route(kLinePath,
                   json_reply(R"({"id":12,"version_number":"1.2","manifest":{"versionId":"7","format":"olvex.modpack/3",)"
                              R"("files":[{"path":"config/kept.toml","sha1":")" + test::sha1_hex(kept) + R"(","size":)" +
                              std::to_string(kept.size()) + R"(},{"path":"Options.txt","sha1":"00","size":1,"once":true},)"
                              R"({"path":"config/gone.toml"},{"path":"config/jei.toml","sha1":")" + jei_sha1 +
                              R"(","size":)" + std::to_string(jei.size()) + R"(}],)"
                              R"("rules":[{"path":"config","kind":"dir","state":"ignore"},)"
                              R"({"path":"resourcepacks","kind":"dir","state":"delete"}]}})"));
  const auto run = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric, "kelm-pack"));
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  auto tree = json::parse(run.out);
  ASSERT_TRUE(tree) << run.out;
  // Compares members as compact text, so key order and array order are checked along with the
  // values.
  const auto member = [&](const char* key) { return json::to_compact_string(*tree->find(key)); };

  // The ".disabled" twins fold: a.jar in conflict, B.jar present only disabled; a ".disabled"
  // file outside "mods/" is not offered.
  EXPECT_EQ(member("files"),
            R"([{"path":"config/jei.toml","disabled":false,"conflict":false},)"
            R"({"path":"config/kept.toml","disabled":false,"conflict":false},)"
            R"({"path":"mods/B.jar","disabled":true,"conflict":false},)"
            R"({"path":"mods/a.jar","disabled":false,"conflict":true},)"
            R"({"path":"mods/c.jar","disabled":true,"conflict":false},)"
            R"({"path":"options.txt","disabled":false,"conflict":false},)"
            R"({"path":"saves/World/level.dat","disabled":false,"conflict":false}])");
  // Both a file entry and a folder rule can become a ghost when nothing local stands behind them.
  // "Options.txt" is not among them, because it matches the local options.txt despite the capital.
  EXPECT_EQ(member("ghosts"),
            R"([{"path":"config/gone.toml","kind":"file"},{"path":"resourcepacks","kind":"dir"}])");
  // "saves" becomes an ignore rule; "options.txt" does not, the previous release published it.
  EXPECT_EQ(member("rules"), R"([{"path":"config","kind":"dir","state":"ignore"},)"
                             R"({"path":"resourcepacks","kind":"dir","state":"delete"},)"
                             R"({"path":"saves","kind":"dir","state":"ignore"}])");
  // Both files lie under the ignored "config" folder, yet stay included because the previous
  // release listed them.
  EXPECT_EQ(member("included"), R"(["config/jei.toml","config/kept.toml"])");
  // The flag comes from the release's "Options.txt", but the path is given in the local spelling.
  EXPECT_EQ(member("once"), R"(["options.txt"])");
  // The line's own id names the release; the manifest's "versionId" 7 is not taken.
  const json::Value* previous = tree->find("previous");
  ASSERT_TRUE(previous != nullptr && previous->is_object());
  // The numeric id 12 comes out as a string.
  EXPECT_EQ(json::to_compact_string(*previous->find("versionId")), "\"12\"");
  // The manifest names no project, so this stays null, even though the change entry below carries
  // the requested slug as its previous project.
  EXPECT_EQ(json::to_compact_string(*previous->find("projectId")), "null");
  // Index 2 is the third file of the manifest, so its order is kept. The absent hash and size are
  // filled in as an empty string and 0.
  EXPECT_EQ(json::to_compact_string(previous->find("files")->as_array()[2]),
            R"({"path":"config/gone.toml","sha1":"","size":0,"disabled":false,"once":false})");

  // For jei.toml the previous version is "12", the release's id, and not the "7" recorded in the
  // baseline.
  const std::string changes = member("changes");
  EXPECT_NE(changes.find(R"({"path":"config/jei.toml","kind":"modified","previousSha1":")" + jei_sha1 +
                         R"(","previousSize":)" + std::to_string(jei.size()) + R"(,"localSize":)" +
                         std::to_string(jei.size() + 9) +
                         R"(,"localIgnored":false,"previousVersionId":"12","previousProjectId":"kelm-pack"})"),
            std::string::npos)
      << changes;
  // c.jar is in neither the baseline nor the release, so it counts as added and its previous
  // fields are null. The path drops the ".disabled" suffix, and the size 3 is that of the bytes
  // "off".
  EXPECT_NE(changes.find(R"({"path":"mods/c.jar","kind":"added","previousSha1":null,"previousSize":null,"localSize":3,)"
                         R"("localIgnored":false,"previousVersionId":null,"previousProjectId":null})"),
            std::string::npos)
      << changes;
  // The release does not list a.jar, but the baseline does with the same hash, so it is not
  // reported as added.
  EXPECT_EQ(changes.find(R"("path":"mods/a.jar")"), std::string::npos) << changes;
  // The line is asked without credentials.
  for (const auto& request : community_.requests()) EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(PublishTreeInvokeTest, TheLineDecidesWhetherThereIsAPreviousRelease) {
  struct Case {
    std::string name;
    test::http::Reply reply;
    std::string answer_start;  // of the whole answer, or of "previous"
  };
  // A 404 means there is no previous release, while an empty manifest still counts as one, with
  // its fields at their defaults. The string "12" and the fraction 1.5 both leave the version id
  // null, unlike the integer 12 in the test above. A missing or mistyped manifest fails the
  // command, and the detail text of the 410 is passed on as the answer.
  const std::vector<Case> cases = {
      {"no published version", status_reply(404), "null"},
      {"an empty manifest", json_reply(R"({"id":"12","manifest":{}})"),
       R"({"files":[],"rules":[],"rulesManifest":false,"versionId":null,"projectId":null})"},
      {"a fraction as id", json_reply(R"({"id":1.5,"manifest":{"projectId":"p"}})"),
       R"({"files":[],"rules":[],"rulesManifest":false,"versionId":null,"projectId":"p"})"},
      {"no manifest", json_reply(R"({"id":12})"), "\"MODPACK_UPDATE_REMOTE_INVALID\""},
      {"a manifest string", json_reply(R"({"id":12,"manifest":"{}"})"), "\"MODPACK_UPDATE_REMOTE_INVALID\""},
      {"a mistyped member", json_reply(R"({"id":12,"manifest":{"rulesManifest":"yes"}})"),
       "\"MODPACK_UPDATE_REMOTE_INVALID\""},
      {"a refusal", json_reply(R"({"detail":"整合包不存在"})", 410), "\"整合包不存在\""},
  };
  for (const Case& c : cases) {
    // Each case sets the same path again, so its reply has to take over from the one before.
    community_.route(kLinePath, c.reply);
    const auto run = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric, "kelm-pack"));
    std::string answer = answer_text(run);
    // On success only the "previous" member is compared; on failure the answer is the error itself
    // and is compared whole.
    if (run.exit_code == 0) {
      auto tree = json::parse(answer);
      ASSERT_TRUE(tree) << c.name;
      answer = json::to_compact_string(*tree->find("previous"));
    }
    EXPECT_EQ(answer, c.answer_start) << c.name;
  }
  // This error text is not compared whole: the test asks only for exit code 1 and a mention of the
  // line's path, which tells the reader which request failed.
  community_.route(kLinePath, json_reply("not json"));
  const auto broken = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric, "kelm-pack"));
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.out.find("kelm-pack/lines/1.20.1/fabric"), std::string::npos) << broken.out;
}

TEST_F(PublishTreeInvokeTest, SlugsAndLoadersWithoutLinesAreRefusedBeforeAnyRequest) {
  // The empty slug is still a given project, so it is refused like the ones with a space, dot,
  // slash or non-ASCII letter. A slug such as "a/b" or ".." would otherwise change the path of the
  // request.
  for (const std::string slug : {"", "a b", "a.b", "a/b", "..", "ä"}) {
    const auto run = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric, slug));
    EXPECT_EQ(answer_text(run), "\"MODPACK_UPDATE_UNSUPPORTED\"") << slug;
  }
  // The loader is read from the version's libraries.
  set_loader(test::kFixtureFabric, "net.fabricmc:fabric-loader:", "org.quiltmc:quilt-loader:");
  // The slug is valid here, so the refusal comes from the loader alone.
  const auto quilt = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric, "kelm-pack"));
  EXPECT_EQ(answer_text(quilt), "\"MODPACK_UPDATE_UNSUPPORTED\"");
  // Counts over the whole test so far, so neither the bad slugs nor the Quilt loader led to a
  // request.
  EXPECT_TRUE(community_.requests().empty());

  // Without a project there is nothing to ask: a Quilt instance gets its tree.
  const auto alone = invoke("prepare_campus_modpack_publish_tree", instance_args(test::kFixtureFabric));
  // The instance still has the Quilt loader set above, which shows that the loader matters only
  // when a project is named.
  ASSERT_EQ(alone.exit_code, 0) << alone.out;
  auto tree = json::parse(alone.out);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->find("previous")->is_null());
  EXPECT_TRUE(community_.requests().empty());
}

}  // namespace publish_tree_invoke_test
}  // namespace olvex::instance::modpack_publish::testing
