// The manifest a publish hands the channel: which hashed files it lists and which paths the
// filter keeps out, its text with every object's keys in byte order, the loader version it
// names, and the two small memories of the publish command.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_publish/manifest/publish_manifest.hpp"
#include "instance/modpack_publish/manifest/recorded_entries.hpp"
#include "instance/modpack_publish/manifest/verified_files.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"

namespace olvex::instance::modpack_publish::manifest {
namespace publish_manifest_test {

namespace mu = modpack_update;

// The two trailing flags are disabled and once, in the order in which the manifest text below
// shows them.
mu::PreviousFile hashed(std::string path, std::string sha1, std::uint64_t size = 1) {
  return mu::PreviousFile{std::move(path), std::move(sha1), size, false, false};
}

TEST(PublishManifestTest, TheSplitKeepsTheFirstOfEqualPathsAndSortsBothLists) {
  // The input is out of order and holds a.txt twice; the digest of the first one wins. A root
  // olvexcfg.json, the .olvex-update folder and the .disabled file under mods are left out, while
  // config/olvexcfg.json stays: that name counts only at the root, and the Ignore rule on config
  // does not drop a hashed file.
  const PublishManifestInput input = split_hashed_publish_files(
      {hashed("b.txt", "b"), hashed("olvexcfg.json", "c"), hashed("a.txt", "first"), hashed("a.txt", "second"),
       hashed("mods/x.jar.disabled", "d"), hashed(".olvex-update/journal.json", "e"), hashed("config/olvexcfg.json", "f")},
      {{"config", mu::RuleKind::Dir, mu::RuleState::Ignore}}, "pack");
  std::vector<std::string> kept;
  // The digest is joined to the path because the path alone would not show which a.txt was kept.
  for (const mu::PreviousFile& file : input.files) kept.push_back(file.path + "=" + file.sha1);
  EXPECT_EQ(kept, (std::vector<std::string>{"a.txt=first", "b.txt=b", "config/olvexcfg.json=f"}));
  EXPECT_EQ(input.excluded, (std::vector<std::string>{".olvex-update/journal.json", "mods/x.jar.disabled", "olvexcfg.json"}));
  ASSERT_EQ(input.rules.size(), 1u);
  EXPECT_FALSE(input.components);
}

TEST(PublishManifestTest, TheTextListsEveryKeyInByteOrder) {
  PublishManifestInput input;
  // With no components set, the manifest has no components key at all, while empty rules still
  // give an empty array.
  input.files = {mu::PreviousFile{"mods/a.jar", "aa", 3, true, false}, mu::PreviousFile{"options.txt", "bb", 4, false, true}};
  EXPECT_EQ(publish_manifest_text(build_publish_manifest(input)),
            R"({"files":[{"disabled":true,"once":false,"path":"mods/a.jar","sha1":"aa","size":3,"source":{"kind":"pack"}},)"
            R"({"disabled":false,"once":true,"path":"options.txt","sha1":"bb","size":4,"source":{"kind":"pack"}}],)"
            R"("format":"olvex.modpack/3","rules":[]})");

  input.files.clear();
  // Rules keep the order they are given in, saves before options.txt, unlike patches and
  // libraries, which come out sorted by uid and by path.
  input.rules = {{"saves", mu::RuleKind::Dir, mu::RuleState::Delete}, {"options.txt", mu::RuleKind::File, mu::RuleState::Ignore}};
  PublishComponents components;
  // The parse result is dereferenced unchecked, which holds because the literal is valid JSON. Its
  // formatVersion stands before components, so the expected text comes out only if the key order
  // reaches into nested objects.
  components.mmc_pack = *json::parse(R"({"formatVersion":1,"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  components.instance_cfg = {{"OverrideMemory", "true"}, {"MaxMemAlloc", "4096"}};
  components.patches = {{"org.quiltmc", {"p2", 20}}, {"com.example", {"p1", 10}}};
  components.libraries = {{"libraries/z.jar", {"l2", 2}}, {"libraries/a.jar", {"l1", 1}}};
  input.components = components;
  const json::Value manifest = build_publish_manifest(input);
  const std::string expected =
      R"({"components":{"instanceCfg":{"MaxMemAlloc":"4096","OverrideMemory":"true"},)"
      R"("libraries":[{"blob":"l1","path":"libraries/a.jar","size":1},{"blob":"l2","path":"libraries/z.jar","size":2}],)"
      R"("mmcPack":{"components":[{"uid":"net.minecraft","version":"1.20.1"}],"formatVersion":1},)"
      R"("patches":[{"blob":"p1","size":10,"uid":"com.example"},{"blob":"p2","size":20,"uid":"org.quiltmc"}]},)"
      R"("files":[],"format":"olvex.modpack/3","rules":[{"kind":"dir","path":"saves","state":"delete"},)"
      R"({"kind":"file","path":"options.txt","state":"ignore"}]})";
  EXPECT_EQ(publish_manifest_text(manifest), expected);
  // The value itself is already in that order: a plain writer gives the same text.
  EXPECT_EQ(json::to_compact_string(manifest), expected);

  // The manifest reads back as the previous release of a line.
  auto release = mu::previous_release_from_value(manifest);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->rules, input.rules);
}

TEST(PublishManifestTest, LoaderVersions) {
  struct Case {
    ModLoaderType loader;
    std::string text;
    std::string normalized;
  };
  // Blanks are trimmed at both ends first, the wide space U+3000 included, and then a lower-case
  // neoforge- prefix is cut for NeoForge alone. So the padded text gives 21.1.77, Forge keeps the
  // prefix, and a bare prefix leaves an empty string.
  const std::vector<Case> cases = {
      {ModLoaderType::NeoForge, "neoforge-21.1.77", "21.1.77"},
      {ModLoaderType::Forge, "neoforge-21.1.77", "neoforge-21.1.77"},
      {ModLoaderType::NeoForge, "neoforge-", ""},
      {ModLoaderType::NeoForge, "NeoForge-21.1.77", "NeoForge-21.1.77"},
      {ModLoaderType::NeoForge, "  neoforge-21.1.77\t", "21.1.77"},
      {ModLoaderType::Fabric, "\u3000 0.15.11 \n", "0.15.11"},
      {ModLoaderType::NeoForge, "21.1.77", "21.1.77"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_loader_version(c.loader, c.text), c.normalized) << c.text;
}

TEST(PublishManifestTest, TheVerifiedFileMemoryKeepsTheLatestCheck) {
  // The first expectation needs a path that nothing else in this process has remembered. The
  // numbers are given by hand, and the file itself is not created here.
  const std::string path = "/tmp/publish-manifest-test/job.zip";
  EXPECT_FALSE(remembered_verified_file(path));
  remember_verified_file(path, 10, 100);
  // The second call replaces both numbers of the first.
  remember_verified_file(path, 12, 120);
  EXPECT_EQ(remembered_verified_file(path), (VerifiedFile{12, 120}));
  EXPECT_FALSE(remembered_verified_file(path + ".other"));
}

TEST(PublishManifestTest, SelectedRecordsComeInKeyOrderThenNothing) {
  const std::map<std::string, mu::PublishFile> records = {
      {"c", {"c", false, true}}, {"a", {"a", true, false}}, {"b", {"b", false, false}}};
  // z has no record and is skipped without an error, and b is recorded but not selected, so a and
  // then c come out.
  auto selection = select_recorded_entries(records, std::set<std::string>{"c", "a", "z"});
  EXPECT_EQ(selection.next(), (mu::PublishFile{"a", true, false}));
  EXPECT_EQ(selection.next(), (mu::PublishFile{"c", false, true}));
  EXPECT_FALSE(selection.next());
  // Asking again after the end still answers nothing, so a caller may ask once too often.
  EXPECT_FALSE(selection.next());
}

}  // namespace publish_manifest_test
}  // namespace olvex::instance::modpack_publish::manifest
