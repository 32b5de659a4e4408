// Validation of channel versions: every refusal as one table of manifests, the remote modpack
// built from an accepted one (paths, keys, sources, rules, components), and the shared URL and
// path steps.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/sources/manifest_validation.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

constexpr const char* kSha1 = "0123456789abcdef0123456789abcdef01234567";

CampusVersion version_from(const std::string& manifest, const std::string& loader = "fabric") {
  auto read = read_campus_version(R"({"id":42,"version_number":"1.4.0","game_version":"1.20.1","loader_type":")" +
                                  loader + R"(","loader_version":"0.15.11","manifest":)" + manifest + "}");
  EXPECT_TRUE(read) << read.error().to_string() << " in " << manifest;
  return read ? std::move(read).value() : CampusVersion{};
}

std::string pack_file(const std::string& path, const std::string& sha1, const std::string& extra = "") {
  return R"({"path":")" + path + R"(","size":3,"sha1":")" + sha1 + R"(","source":{"kind":"pack"})" + extra + "}";
}

std::string manifest_with(const std::string& files, const std::string& rules = "[]",
                          const std::string& format = "olvex.modpack/3") {
  return R"({"format":")" + format + R"(","files":)" + files + R"(,"rules":)" + rules + "}";
}

utils::Result<RemoteModpack, utils::OlvexError> validate(const CampusVersion& version) {
  return validate_remote_manifest(version, std::make_shared<packs::PackLocator>(nullptr, version.id));
}

TEST(ManifestValidationTest, RefusalsAndAcceptances) {
  struct Case {
    std::string what;
    std::string manifest;
    std::string loader = "fabric";
    bool accepted = false;
  };
  const std::string one_pack = "[" + pack_file("mods/a.jar", kSha1) + "]";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
  for (const Case& c : std::vector<Case>{
           {"the plain manifest", manifest_with(one_pack), "fabric", true},
           {"another format digit", manifest_with(one_pack, "[]", "olvex.modpack/2")},
           {"an upper-case format", manifest_with(one_pack, "[]", "OLVEX.MODPACK/3")},
           {"a trailing blank in the format", manifest_with(one_pack, "[]", "olvex.modpack/3 ")},
           {"Forge with a capital", manifest_with(one_pack), "Forge"},
           {"quilt", manifest_with(one_pack), "quilt"},
           {"no loader name", manifest_with(one_pack), ""},
           {"vanilla", manifest_with(one_pack), "vanilla", true},
           {"legacyforge", manifest_with(one_pack), "legacyforge", true},
           {"a 39-digit pack sha1", manifest_with("[" + pack_file("a", std::string(kSha1).substr(1)) + "]")},
           {"a 41-digit pack sha1", manifest_with("[" + pack_file("a", std::string(kSha1) + "0") + "]")},
           {"a letter past f", manifest_with("[" + pack_file("a", "g" + std::string(kSha1).substr(1)) + "]")},
           {"an upper-case pack sha1", manifest_with("[" + pack_file("a", upper) + "]"), "fabric", true},
           {"an unknown source kind",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"blob"}}])")},
           {"an unknown kind on an unsupported file",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","env":{"client":"unsupported"},"source":{"kind":"x"}}])"),
            "fabric", true},
           {"an optional file keeps its checks",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","env":{"client":"optional"},"source":{"kind":"x"}}])")},
           {"a remote file without url",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"remote"}}])")},
           {"a remote file with a relative url",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"remote","url":"/blobs/a"}}])")},
           {"a remote file with a bad host",
            manifest_with(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"remote","url":"https://a b/"}}])")},
           {"a remote file with any sha1",
            manifest_with(R"([{"path":"a","size":1,"sha1":"NOT HEX","source":{"kind":"remote","url":"https://x.test/a"}}])"),
            "fabric", true},
           {"a rule of another kind", manifest_with("[]", R"([{"path":"a","kind":"link","state":"ignore"}])")},
           {"a rule kind in capitals", manifest_with("[]", R"([{"path":"a","kind":"DIR","state":"ignore"}])")},
           {"a rule of another state", manifest_with("[]", R"([{"path":"a","kind":"dir","state":"keep"}])")},
           {"a component patch with a short blob",
            R"({"format":"olvex.modpack/3","files":[],"components":{"mmcPack":{},"patches":[{"uid":"a","blob":"ab","size":1}]}})"},
           {"a component library with a bad blob",
            R"({"format":"olvex.modpack/3","files":[],"components":{"mmcPack":{},"libraries":[{"path":"l.jar","blob":"zz","size":1}]}})"},
       }) {
    auto validated = validate(version_from(c.manifest, c.loader));
    if (c.accepted) {
      EXPECT_TRUE(validated) << c.what;
    } else {
      ASSERT_FALSE(validated) << c.what;
      EXPECT_EQ(validated.error().message, "MODPACK_UPDATE_REMOTE_INVALID") << c.what;
    }
  }
}

TEST(ManifestValidationTest, BuildsTheRemoteModpack) {
  const std::string files = "[" + pack_file(R"(\\mods\\A.jar)", "0123456789ABCDEF0123456789ABCDEF01234567",
                                            R"(,"disabled":true,"once":true)") +
                            "," + pack_file("//config/a.txt", kSha1) + "," + pack_file("../up", kSha1) + "," +
                            R"({"path":"skip","size":1,"sha1":"x","env":{"client":"unsupported"},"source":{"kind":"pack"}},)" +
                            R"({"path":"opt.jar","size":9,"sha1":"ABC","env":{"client":"optional"},)" +
                            R"("source":{"kind":"remote","url":"HTTPS://Files.Example.TEST:443/a/../b.jar"}}])";
  const std::string rules = R"([{"path":"\\saves","kind":"dir","state":"ignore"},{"path":"x.txt","kind":"file","state":"delete"}])";
  auto version = version_from(manifest_with(files, rules), "neoforge");
  auto locator = std::make_shared<packs::PackLocator>(nullptr, 42);
  auto validated = validate_remote_manifest(version, locator);
  ASSERT_TRUE(validated) << validated.error().message;
  const StoredRemoteModpack& record = validated->record;
  EXPECT_EQ(record.version_id, "42");
  EXPECT_EQ(record.label, "1.4.0");
  EXPECT_EQ(record.game_version, "1.20.1");
  EXPECT_EQ(record.loader, (BaselineLoader{ModLoaderType::NeoForge, "0.15.11"}));
  EXPECT_TRUE(record.rules_manifest);
  EXPECT_TRUE(record.disabled_authoritative);
  EXPECT_FALSE(record.components);
  EXPECT_FALSE(record.component_pack);
  EXPECT_FALSE(record.recommended_memory_mb);
  EXPECT_TRUE(record.optional.empty());
  EXPECT_EQ(validated->locator_for(42), locator);
  EXPECT_EQ(validated->locators.size(), 1U);

  ASSERT_EQ(record.files.size(), 4U);
  EXPECT_EQ(record.files[0].path, "mods/A.jar");
  EXPECT_EQ(record.files[0].key, (FileKey{kSha1, 3}));
  EXPECT_TRUE(record.files[0].disabled);
  EXPECT_TRUE(record.files[0].once);
  EXPECT_EQ(record.files[0].source, (StoredFileSource{StoredFileSource::Pack{42}}));
  EXPECT_EQ(record.files[1].path, "config/a.txt");
  EXPECT_EQ(record.files[2].path, "../up");  // the structural checks refuse it later
  EXPECT_EQ(record.files[3].path, "opt.jar");
  EXPECT_EQ(record.files[3].key.sha1, "abc");
  const auto* download = std::get_if<StoredFileSource::Download>(&record.files[3].source.value);
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->param.src.text(), "https://files.example.test/b.jar");
  EXPECT_TRUE(download->param.dest.empty());
  EXPECT_FALSE(download->param.sha1);
  EXPECT_FALSE(download->param.custom_headers);
  EXPECT_EQ(download->param.transfer_options.retry_policy, tasks::net::DownloadRetryPolicy::resumable(5));

  ASSERT_EQ(record.rules.size(), 2U);
  EXPECT_EQ(record.rules[0], (RemoteRule{"saves", RuleKind::Dir, RuleState::Ignore}));
  EXPECT_EQ(record.rules[1], (RemoteRule{"x.txt", RuleKind::File, RuleState::Delete}));
}

TEST(ManifestValidationTest, NegativeIdKeepsItsSign) {
  auto read = read_campus_version(R"({"id":-1,"version_number":"a","game_version":"g","loader_type":"vanilla",
    "loader_version":"","manifest":{"format":"olvex.modpack/3","files":[]}})");
  ASSERT_TRUE(read);
  auto validated = validate(*read);
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->record.version_id, "-1");
  EXPECT_EQ(validated->record.loader.type, ModLoaderType::Unknown);
}

TEST(ManifestValidationTest, Components) {
  const std::string components = R"({"format":"olvex.modpack/3","files":[],"components":{
    "mmcPack":{"formatVersion":1,"components":[
      {"uid":"net.minecraft","version":"1.20.1"},{"uid":"org.lwjgl3","version":"3.3.1"},
      {"uid":"net.fabricmc.fabric-loader","version":1},{"version":"x"},{"uid":7,"version":"y"},"text",
      {"uid":"org.lwjgl3","version":"3.3.3"}]},
    "instanceCfg":{"JavaPath":"java"},
    "patches":[{"uid":"net.minecraft","blob":"0123456789ABCDEF0123456789ABCDEF01234567","size":10}],
    "libraries":[{"path":"libraries\\x.jar","blob":")" + std::string(kSha1) + R"(","size":20}]}})";
  auto validated = validate(version_from(components));
  ASSERT_TRUE(validated) << validated.error().message;
  const StoredRemoteModpack& record = validated->record;
  ASSERT_TRUE(record.components);
  EXPECT_EQ(*record.components, (std::vector<ComponentRef>{{"net.fabricmc.fabric-loader", ""},
                                                           {"net.minecraft", "1.20.1"},
                                                           {"org.lwjgl3", "3.3.3"}}));
  ASSERT_TRUE(record.component_pack);
  const StoredComponentPack& pack = *record.component_pack;
  ASSERT_EQ(pack.files.size(), 2U);
  EXPECT_EQ(pack.files[0].path, "patches/net.minecraft.json");
  EXPECT_EQ(pack.files[0].key, (FileKey{kSha1, 10}));
  EXPECT_EQ(pack.files[0].source, (StoredFileSource{StoredFileSource::Pack{42}}));
  EXPECT_EQ(pack.files[1].path, "libraries\\x.jar");  // library paths stand as given
  EXPECT_EQ(pack.instance_cfg, (std::map<std::string, std::string>{{"JavaPath", "java"}}));
  EXPECT_TRUE(pack.mmc_pack.value.is_object());

  // An mmcPack without a component list gives an empty map and still a component pack.
  auto bare = validate(version_from(R"({"format":"olvex.modpack/3","files":[],"components":{"mmcPack":[1]}})"));
  ASSERT_TRUE(bare);
  ASSERT_TRUE(bare->record.components);
  EXPECT_TRUE(bare->record.components->empty());
  EXPECT_TRUE(bare->record.component_pack);
}

TEST(ManifestValidationTest, RefusalReleasesLocatorReferences) {
  auto locator = std::make_shared<packs::PackLocator>(nullptr, 42);
  const std::string files = "[" + pack_file("a", kSha1) + "," + pack_file("b", "bad") + "]";
  ASSERT_FALSE(validate_remote_manifest(version_from(manifest_with(files)), locator));
  EXPECT_EQ(locator.use_count(), 1);
}

TEST(RemotePathTest, Normalisation) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"\\mods\\a.jar", "mods/a.jar"},
           {"//a", "a"},
           {"a//b/", "a//b/"},
           {"./A/../b", "./A/../b"},
           {"///", ""},
           {"", ""},
       }) {
    EXPECT_EQ(normalize_rel_path(in), out) << in;
  }
}

TEST(RemoteUrlTest, ParsesAbsoluteUrlsOnly) {
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"https://x.test/a b", true},
           {"ftp://x.test/a", true},
           {"olvex-blob:abc", true},
           {"", false},
           {"relative/path", false},
           {"https://", false},
       }) {
    auto parsed = parse_remote_url(text);
    EXPECT_EQ(static_cast<bool>(parsed), ok) << text;
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
    }
  }
  EXPECT_EQ((*parse_remote_url("https://x.test/a b"))->src.text(), "https://x.test/a%20b");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
