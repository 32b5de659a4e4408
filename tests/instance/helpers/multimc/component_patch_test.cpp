// The component patch record: its two readers (parsed value and response text), their error
// texts, and the written form that the components side file holds.

#include <gtest/gtest.h>

#include "instance/helpers/multimc/component_patch.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::helpers::multimc {
namespace {

// Reads component patches by two routes and compares them. This helper parses the JSON first and
// hands over the value, while the text reader takes the raw text and can therefore report
// positions and repeated keys. For accepted input both must give equal records, and for refused
// input the same message apart from the position. The serializer is checked against exact text and
// by reading its output back.
utils::Result<Patch, std::string> from_value(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return utils::fail(value.error().to_string());
  return multimc_component_patch_deserialize(*value);
}

TEST(ComponentPatchTest, TheRealLoaderPatch) {
  const std::string text = test::read_data_file("multimc/babric-b1.7.3/patches/net.fabricmc.fabric-loader.json");
  auto patch = multimc_component_patch_deserialize_text(text);
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_EQ(patch->uid, "net.fabricmc.fabric-loader");
  EXPECT_EQ(patch->version, "0.14.13-babric.1");
  EXPECT_EQ(patch->format_version, 1u);
  EXPECT_EQ(patch->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The member ends in an underscore because "requires" is a keyword since C++20.
  ASSERT_EQ(patch->requires_.size(), 1u);
  EXPECT_EQ(patch->requires_[0].uid, "babric.intermediary");
  EXPECT_EQ(patch->libraries.size(), 10u);
  // Keys that the record does not model are kept aside instead of being dropped. In this patch
  // "name" is the only one, so all its other keys are modelled.
  ASSERT_EQ(patch->extra_fields().size(), 1u);
  EXPECT_EQ(*patch->extra_fields().find("name"), json::Value("Fabric Loader"));
  auto same = from_value(text);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *patch);
}

// Only uid and version are required. Everything else has a default, and the defaults are written
// out rather than omitted.
TEST(ComponentPatchTest, DefaultsAndWrittenForm) {
  auto patch = multimc_component_patch_deserialize_text(R"({"version": "1", "uid": "a"})");
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_EQ(patch->format_version, 1u);
  EXPECT_EQ(patch->order, std::nullopt);
  EXPECT_EQ(patch->compatible_java_majors, std::nullopt);
  EXPECT_TRUE(patch->extra_fields().empty());
  // The key order is fixed by the writer: uid comes first although the input began with version.
  // Absent single values become null and absent lists become [].
  EXPECT_EQ(serialize_multimc_patches({*patch}), R"([
  {
    "uid": "a",
    "version": "1",
    "formatVersion": 1,
    "order": null,
    "requires": [],
    "conflicts": [],
    "mainClass": null,
    "type": null,
    "mainJar": null,
    "minecraftArguments": null,
    "arguments": null,
    "assetIndex": null,
    "compatibleJavaMajors": null,
    "compatibleJavaName": null,
    "+jvmArgs": [],
    "+tweakers": [],
    "+traits": [],
    "libraries": [],
    "+libraries": [],
    "mavenFiles": []
  }
])");
  EXPECT_EQ(serialize_multimc_patches({}), "[]");
}

TEST(ComponentPatchTest, NestedFormsAndUnparsedValuesRoundTrip) {
  // "requires" and "arguments" accept positional arrays besides objects. A requirement is uid,
  // equals, suggests, so ["org.lwjgl", null, "2.9.4"] has no exact version, just a suggested one.
  // In "arguments" the game list comes first and the JVM list second.
  auto patch = multimc_component_patch_deserialize_text(R"({
    "releaseTime": "2011-07-07T22:00:00+00:00", "uid": "net.minecraft", "version": "b1.7.3", "order": 0,
    "requires": [["org.lwjgl", null, "2.9.4"], {"uid": "x", "equals": "1", "other": true}],
    "assetIndex": {"url": "https://a/b.json", "id": "pre-1.6", "extra": 1},
    "arguments": [["--demo"], [{"rules": [{"action": "allow"}], "value": ["-Xss1M"]}]],
    "compatibleJavaMajors": [8, 17], "mainJar": {"name": "com.mojang:minecraft:b1.7.3:client", "b": 1, "a": [{"z": 1, "y": 2}]},
    "libraries": ["just text", 7, {"zeta": 1, "alpha": {"d": 1, "c": 2}}],
    "+traits": ["texturepacks"], "jarMods": []})");
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_EQ(patch->order, 0);
  ASSERT_EQ(patch->requires_.size(), 2u);
  EXPECT_EQ(patch->requires_[0], (Requirement{"org.lwjgl", std::nullopt, "2.9.4"}));
  // The unknown key "other" inside a requirement is dropped. Just the patch itself keeps its extra
  // keys.
  EXPECT_EQ(patch->requires_[1], (Requirement{"x", "1", std::nullopt}));
  // Missing parts of an asset index become an empty string or 0 instead of an error.
  EXPECT_EQ(patch->asset_index, (PatchAssetIndex{"pre-1.6", "", 0, 0, "https://a/b.json"}));
  ASSERT_TRUE(patch->arguments);
  EXPECT_EQ(patch->arguments->game.size(), 1u);
  EXPECT_EQ(patch->arguments->jvm.at(0).rules.size(), 1u);
  const std::string written = serialize_multimc_patches({*patch});
  // Unparsed values come out with their object keys in byte order; the extra keys follow
  // "mavenFiles".
  EXPECT_NE(written.find(R"("mainJar": {
      "a": [
        {
          "y": 2,
          "z": 1
        }
      ],
      "b": 1,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("alpha": {
          "c": 2,
          "d": 1
        },
        "zeta": 1)"), std::string::npos) << written;
  // "releaseTime" opened the input, yet it is written after the modelled keys, as is "jarMods".
  EXPECT_LT(written.find("\"mavenFiles\""), written.find("\"releaseTime\""));
  EXPECT_LT(written.find("\"mavenFiles\""), written.find("\"jarMods\""));
  EXPECT_NE(written.find(R"("assetIndex": {
      "id": "pre-1.6",
      "sha1": "",
      "size": 0,
      "totalSize": 0,
      "url": "https://a/b.json"
    })"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("suggests": null)"), std::string::npos);
  auto array = json::parse(written);
  ASSERT_TRUE(array);
  // The serializer writes a list, so the single patch has to be taken out of it before it can be
  // read back.
  auto back = multimc_component_patch_deserialize(array->as_array().at(0));
  ASSERT_TRUE(back) << back.error();
  // Equality also covers the extra keys and unparsed values. Reordering their object keys on
  // writing must not make the records differ.
  EXPECT_EQ(*back, *patch);
}

TEST(ComponentPatchTest, RefusalsOfBothReaders) {
  struct Case {
    const char* text;
    const char* value_error;  // the value reader's text, without a position
  };
  // A default covers a missing key only: "requires": null is refused, although leaving "requires"
  // out gives an empty list. Numbers are strict as well: 1.0 is not an integer, and 2147483648 is
  // one more than a signed 32-bit order can hold.
  const Case cases[] = {
      {R"({})", "missing field `uid`"},
      {R"({"uid": "a"})", "missing field `version`"},
      {R"({"version": "1"})", "missing field `uid`"},
      {R"([])", "invalid type: sequence, expected struct Patch"},
      {R"("text")", "invalid type: string \"text\", expected struct Patch"},
      {R"({"uid": null, "version": "1"})", "invalid type: null, expected a string"},
      {R"({"uid": "a", "version": "1", "formatVersion": 1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"uid": "a", "version": "1", "formatVersion": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"uid": "a", "version": "1", "order": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"uid": "a", "version": "1", "requires": null})", "invalid type: null, expected a sequence"},
      {R"({"uid": "a", "version": "1", "libraries": {}})", "invalid type: map, expected a sequence"},
      {R"({"uid": "a", "version": "1", "requires": [["net.minecraft"]]})",
       "invalid length 1, expected struct Requirement with 3 elements"},
      {R"({"uid": "a", "version": "1", "requires": [5]})", "invalid type: integer `5`, expected struct Requirement"},
      {R"({"uid": "a", "version": "1", "requires": [{"equals": "1"}]})", "missing field `uid`"},
      {R"({"uid": "a", "version": "1", "assetIndex": {"id": null}})", "invalid type: null, expected a string"},
      {R"({"uid": "a", "version": "1", "assetIndex": "x"})", "invalid type: string \"x\", expected struct AssetIndexInfo"},
      {R"({"uid": "a", "version": "1", "arguments": 3})", "invalid type: integer `3`, expected struct LaunchArgumentTemplate"},
      {R"({"uid": "a", "version": "1", "compatibleJavaMajors": 17})", "invalid type: integer `17`, expected a sequence"},
      {R"({"uid": "a", "version": "1", "+tweakers": [1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto from_text = multimc_component_patch_deserialize_text(c.text);
    ASSERT_FALSE(from_text) << c.text;
    // The text reader adds a position to the same message. The inputs have one line, so the line
    // is always 1, and the column is left open.
    EXPECT_TRUE(from_text.error().starts_with(std::string(c.value_error) + " at line 1 column "))
        << c.text << ": " << from_text.error();
    auto parsed = from_value(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.value_error) << c.text;
  }
}

TEST(ComponentPatchTest, RepeatedKeysAndTrailingText) {
  const char* twice = R"({"uid": "a", "uid": "b", "version": "1"})";
  auto from_text = multimc_component_patch_deserialize_text(twice);
  ASSERT_FALSE(from_text);
  // Column 18 is the closing quote of the second "uid", so the repeat is noticed at the key,
  // before its value is read.
  EXPECT_EQ(from_text.error(), "duplicate field `uid` at line 1 column 18");
  // A parsed value has already kept the last of the two.
  auto parsed = from_value(twice);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->uid, "b");
  auto nested = multimc_component_patch_deserialize_text(
      R"({"uid": "a", "version": "1", "requires": [{"uid": "x", "uid": "y"}]})");
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("duplicate field `uid`")) << nested.error();
  // Unmodelled keys may repeat without an error. The last value wins, as it does in a parsed
  // value.
  auto extra_twice = multimc_component_patch_deserialize_text(R"({"uid": "a", "version": "1", "name": 1, "name": 2})");
  ASSERT_TRUE(extra_twice) << extra_twice.error();
  EXPECT_EQ(*extra_twice->extra_fields().find("name"), json::Value(2));
  auto trailing = multimc_component_patch_deserialize_text(R"({"uid": "a", "version": "1"} x)");
  ASSERT_FALSE(trailing);
  // Column 30 is the x: the object ends at column 28 and a space follows.
  EXPECT_EQ(trailing.error(), "trailing characters at line 1 column 30");
  // The patch object and 127 nested arrays make 128 levels, which the text reader refuses.
  std::string deep = R"({"uid": "a", "version": "1", "x": )" + std::string(127, '[') + std::string(127, ']') + "}";
  auto too_deep = multimc_component_patch_deserialize_text(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded")) << too_deep.error();
}

}  // namespace
}  // namespace olvex::instance::helpers::multimc
