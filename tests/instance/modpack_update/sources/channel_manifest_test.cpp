// The channel service's records: manifest, file entries, rules, components, projects, lines
// and locations.

#include "instance/modpack_update/sources/channel_manifest.hpp"

#include <gtest/gtest.h>

#include "instance/modpack_update/record_cases.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

constexpr std::string_view kFile = R"("path": "mods/a.jar", "size": 1, "sha1": "ab", "source": {"kind": "pack"})";

std::string file_with(std::string_view extra) { return "{" + std::string(kFile) + std::string(extra) + "}"; }

TEST(CampusManifestTest, TopLevelDefaultsAndFailures) {
  expect_text_cases<CampusManifest>({
      {R"({"format": "olvex.modpack/3", "files": []})", "ok"},
      {R"({"format": "olvex.modpack/3", "files": [], "components": null})", "ok"},
      {R"({"format": "f", "files": [], "x": [[{"a": [1, {}]}]], "y": null})", "ok"},
      {R"({"format": "f", "files": [], "rules": [], "rules": []})", "duplicate field `rules`"},
      {R"({"format": "f"})", "missing field `files`"},
      {R"({"Files": []})", "missing field `format`"},
      {R"(["olvex.modpack/3", []])", "ok"},
      {R"(["olvex.modpack/3"])", "invalid length 1, expected struct CampusManifest with 4 elements"},
      {R"(["f", [], [], null, 1])", "trailing characters"},
      {R"("f")", "invalid type: string \"f\", expected struct CampusManifest"},
      {R"({"format": "f", "files": [], "components": {}})", "missing field `mmcPack`"},
      {R"({"format": "f", "files": {}})", "invalid type: map, expected a sequence"},
  });
  const auto empty = read_ok<CampusManifest>(R"({"format": "olvex.modpack/3", "files": []})");
  EXPECT_EQ(empty, read_ok<CampusManifest>(R"({"format": "olvex.modpack/3", "files": [], "components": null})"));
  EXPECT_EQ(empty, read_ok<CampusManifest>(R"(["olvex.modpack/3", []])"));
  EXPECT_TRUE(empty.rules.empty());
  EXPECT_FALSE(empty.components);
}

TEST(CampusFileTest, EnvironmentSourceAndFlags) {
  expect_text_cases<CampusFile>({
      {file_with(""), "ok"},
      {file_with(R"(, "env": null)"), "invalid type: null, expected struct CampusEnv"},
      {file_with(R"(, "env": [])"), "ok"},
      {file_with(R"(, "env": ["a", "b"])"), "trailing characters"},
      {R"({"path": "a", "size": 1, "sha1": "b"})", "missing field `source`"},
      {R"(["a", 1, "b"])", "invalid length 4, expected struct CampusFile with 7 elements"},
      {R"(["a", 1])", "invalid length 2, expected struct CampusFile with 7 elements"},
      {R"(["a", 1, "b", {"client": "required"}, {"kind": "remote"}])", "ok"},
      {file_with(R"(, "size": -1)"), "duplicate field `size`"},
      {R"({"path": "a", "size": -1, "sha1": "b", "source": {"kind": "pack"}})", "invalid value: integer `-1`, expected u64"},
      {R"({"path": "a", "size": 1.5, "sha1": "b", "source": {"kind": "pack"}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"path": "a", "size": 18446744073709551615, "sha1": "b", "source": {"kind": "pack"}})", "ok"},
  });
  EXPECT_EQ(read_ok<CampusFile>(file_with("")).env.client, "required");
  EXPECT_EQ(read_ok<CampusFile>(file_with(R"(, "env": {})")).env.client, "required");
  EXPECT_EQ(read_ok<CampusFile>(file_with(R"(, "env": {"client": "optional"})")).env.client, "optional");
  EXPECT_EQ(read_ok<CampusFile>(file_with(R"(, "env": {"client": "unsupported"})")).env.client, "unsupported");
  EXPECT_EQ(read_ok<CampusFile>(file_with(R"(, "required": true)")), read_ok<CampusFile>(file_with("")));
  const auto positional = read_ok<CampusFile>(R"(["a", 1, "b", {"client": "required"}, {"kind": "remote"}])");
  EXPECT_FALSE(positional.disabled);
  EXPECT_FALSE(positional.once);
  EXPECT_TRUE(read_ok<CampusFile>(file_with(R"(, "disabled": true, "once": true)")).once);
  EXPECT_EQ(default_file_requirement(), "required");
}

TEST(CampusSourceTest, KindRequiredUrlNullable) {
  expect_text_cases<CampusSource>({
      {R"({"kind": "remote"})", "ok"},
      {R"({"url": "https://a"})", "missing field `kind`"},
      {R"({"kind": "pack", "url": null})", "ok"},
      {R"({"kind": "pack", "url": 3})", "invalid type: integer `3`, expected a string"},
      {R"(["remote", null])", "ok"},
      {R"(["remote"])", "invalid length 1, expected struct CampusSource with 2 elements"},
  });
  EXPECT_FALSE(read_ok<CampusSource>(R"({"kind": "remote"})").url);
}

TEST(CampusRuleAndComponentsTest, TextKindsAndKeptPack) {
  expect_text_cases<CampusRule>({
      {R"({"path": "config", "kind": "Dir", "state": "ignore"})", "ok"},
      {R"(["config", "dir"])", "invalid length 2, expected struct CampusRule with 3 elements"},
  });
  expect_text_cases<CampusComponents>({
      {R"({"mmcPack": null})", "ok"},
      {R"([])", "invalid length 0, expected struct CampusComponents with 4 elements"},
      {R"({"mmcPack": 1, "instanceCfg": null})", "invalid type: null, expected a map"},
      {R"({"mmcPack": 1, "patches": [["u", "b"]]})", "invalid length 2, expected struct CampusComponentPatch with 3 elements"},
      {R"({"mmcPack": 1, "libraries": [{"path": "p", "blob": "b"}]})", "missing field `size`"},
  });
  const auto components = read_ok<CampusComponents>(R"({"mmcPack": null, "instanceCfg": {"b": "1", "a": "2", "a": "3"}})");
  EXPECT_TRUE(components.mmc_pack.value.is_null());
  EXPECT_TRUE(components.patches.empty() && components.libraries.empty());
  EXPECT_EQ(components.instance_cfg, (std::map<std::string, std::string>{{"a", "3"}, {"b", "1"}}));
}

TEST(CampusProjectTest, ProjectsDefaultTheirIdButLinesDoNot) {
  expect_text_cases<CampusProject>({
      {R"({"lines": []})", "ok"},
      {R"({"id": 1, "slug": "s"})", "missing field `lines`"},
      {R"([])", "invalid length 2, expected struct CampusProject with 3 elements"},
      {R"([1, "s"])", "invalid length 2, expected struct CampusProject with 3 elements"},
      {R"({"lines": [{"version_number": "1", "game_version": "g", "loader_type": "fabric"}]})", "missing field `id`"},
      {R"({"id": -9223372036854775808, "lines": [[5, "1.0", "1.20.1", "Fabric"]]})", "ok"},
      {R"({"id": 9223372036854775808, "lines": []})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"lines": [[5, "1.0", "1.20.1"]]})", "invalid length 3, expected struct CampusLine with 4 elements"},
  });
  const auto project = read_ok<CampusProject>(R"({"lines": []})");
  EXPECT_EQ(project.id, 0);
  EXPECT_EQ(project.slug, "");
}

TEST(CampusLocationTest, WholeBodyHoldsOneLocation) {
  auto read = read_campus_location(R"({"url": "https://x", "method": "GET", "headers": {"a": "1", "a": "2"}} )");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->headers.at("a"), "2");
  EXPECT_EQ(read_campus_location(R"({"url": "u", "method": "GET"} {"url": "u", "method": "GET"})").error().to_string(),
            "trailing characters at line 1 column 31");
  expect_text_cases<CampusLocation>({
      {R"({"method": "GET"})", "missing field `url`"},
      {R"(["u"])", "invalid length 1, expected struct CampusLocation with 3 elements"},
      {R"(["u", "GET"])", "ok"},
      {R"({"url": "u", "method": "GET", "headers": null})", "invalid type: null, expected a map"},
      {R"({"url": "u", "method": "GET", "headers": {"a": 1}})", "invalid type: integer `1`, expected a string"},
  });
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
