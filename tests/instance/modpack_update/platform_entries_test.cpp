// Entries of the outside platforms' modpack documents, from the real files and from tables.

#include "instance/modpack_update/platform_entries.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include "record_cases.hpp"
#include "support/test_data.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

using platforms::curseforge::CurseForgeModLoader;

// The member `key` of a document, as compact text and as a parsed value.
json::Value member_of(const std::string& document, std::string_view key) {
  // Reports a parse failure or an absent key as a failed expectation and then gives back a default
  // value, so the caller's own checks still run and fail with their own message.
  auto parsed = json::parse(document);
  EXPECT_TRUE(parsed);
  const json::Value* member = parsed ? parsed->find(key) : nullptr;
  EXPECT_NE(member, nullptr) << key;
  // The result has to be a copy, because the pointer leads into the parsed document, which is gone
  // once this function returns.
  return member ? *member : json::Value();
}

// Reads one entry of a test archive in full. The size comes from the archive's directory, so the
// buffer has its final length before the single read. A failed open is recorded and gives an empty
// string.
std::string zip_member(const std::string& archive, const char* name) {
  const std::string path = test::data_path(archive).string();
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr);
  if (!zip) return {};
  zip_stat_t stat;
  // With flags 0 libzip compares the entry name exactly, case and folders included. The size it
  // fills in is the uncompressed one, which is what zip_fread delivers.
  zip_stat(zip, name, 0, &stat);
  std::string out(stat.size, '\0');
  zip_file_t* file = zip_fopen(zip, name, 0);
  zip_fread(file, out.data(), out.size());
  zip_fclose(file);
  zip_close(zip);
  return out;
}

// Checks both decoding routes on the same list: from a parsed value and from text. The other tests
// lean mostly on the text route, so this one ties the two together.
TEST(PlatformEntriesFixtureTest, MultiMcComponentsOfARealPack) {
  const json::Value components = member_of(test::read_data_file("modpack_update/babric-mmc-pack.json"), "components");
  std::vector<MultiMcComponent> from_value;
  ASSERT_TRUE(codec::decode_value(components, from_value));
  // The text comes from the parsed value and not from the file, so any difference between the two
  // results lies in the decoders.
  const auto from_text = read_ok<std::vector<MultiMcComponent>>(*codec::encode_pretty(components));
  EXPECT_EQ(from_text, from_value);
  // Must stop the test on a mismatch, since the lines below index up to element 4.
  ASSERT_EQ(from_value.size(), 5u);
  EXPECT_EQ(from_value[0].uid, "org.lwjgl");
  EXPECT_EQ(from_value[0].dependency_only, true);
  EXPECT_EQ(from_value[1].uid, "net.minecraft");
  ASSERT_TRUE(from_value[1].cached_requires);
  EXPECT_EQ(from_value[4].uid, "net.fabricmc.fabric-loader");
  // Empty and not false: a flag without a value stays distinct from one set to false.
  EXPECT_EQ(from_value[4].dependency_only, std::nullopt);

  const json::Value requirement_list = member_of(test::read_data_file("modpack_update/babric-fabric-loader-patch.json"), "requires");
  std::vector<Requirement> required;
  ASSERT_TRUE(codec::decode_value(requirement_list, required));
  // Only the first member is set; the two optional ones stay empty when the document gives them no
  // value.
  EXPECT_EQ(required, (std::vector<Requirement>{{"babric.intermediary", std::nullopt, std::nullopt}}));
}

TEST(PlatformEntriesFixtureTest, ModrinthIndexFilesAndCurseForgeMinecraft) {
  const json::Value files =
      member_of(test::read_data_file("modpack_update/the-client-mods-4.0.0-rc1-fabric.modrinth.index.json"), "files");
  // The list goes back through compact text because read_ok takes text; the pretty form is covered
  // by the component test above.
  const auto read = read_ok<std::vector<ModrinthFile>>(*codec::encode_compact(files));
  ASSERT_EQ(read.size(), 21u);
  EXPECT_EQ(read[0].path, "mods/RoughlyEnoughItems-14.0.688-fabric.jar");
  EXPECT_EQ(read[0].hashes.sha1, "a0693dc5036ca869196a6d9eb815fad9d3a42625");
  EXPECT_EQ(read[0].file_size, 2258055u);
  // The optional is dereferenced on the next line, so an empty one has to end the test here.
  ASSERT_TRUE(read[0].env);
  EXPECT_EQ(read[0].env->client, "required");

  // This manifest is taken out of a real archive, where the Modrinth index above lies unpacked
  // among the test data.
  const std::string manifest = zip_member("modpack_update/the-client-mods-1.18.1-2.0.0-fabric.zip", "manifest.json");
  const auto minecraft = read_ok<Minecraft>(*codec::encode_compact(member_of(manifest, "minecraft")));
  EXPECT_EQ(minecraft.version, "1.18.1");
  EXPECT_EQ(minecraft.mod_loaders, (std::vector<CurseForgeModLoader>{{"fabric-0.12.11", true}}));
  EXPECT_FALSE(minecraft.recommended_ram);
}

// Each row pairs a JSON text with ok or with the exact error text. A struct may come as an object
// or as an array of its members in order. MultiMcComponent has uid at index 6 of 8, so seven
// elements with a good uid still fail for their length, and an eighth null makes the row pass.
TEST(PlatformEntriesTest, EdgeCases) {
  expect_text_cases<MultiMcComponent>({
      {R"({"uid": "a"})", "ok"},
      {R"({"version": "1"})", "missing field `uid`"},
      {R"({"uid": "a", "important": null})", "ok"},
      {R"({"uid": "a", "important": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"uid": "a", "x": {"y": [1, [2, {}]]}})", "ok"},
      {R"({"uid": "a", "cachedRequires": {}})", "invalid type: map, expected a sequence"},
      {R"([null, null, null, null, null, null, "a"])", "invalid length 7, expected struct MultiMcComponent with 8 elements"},
      {R"([null, null, null, null, null, null, "a", null])", "ok"},
  });
  // An explicit null for an optional member has to give the same component as leaving the key out,
  // not just read without an error.
  EXPECT_EQ(read_ok<MultiMcComponent>(R"({"uid": "a", "important": null})"), read_ok<MultiMcComponent>(R"({"uid": "a"})"));
  // Null stands for an absent optional member but not for an empty list.
  expect_text_cases<std::vector<MultiMcComponent>>({{"null", "invalid type: null, expected a sequence"}});

  // The rows that expect ok carry sha256 too, so that key must not be an error, while the row with
  // sha1 alone shows that sha512 is required.
  constexpr std::string_view kHashes = R"("hashes": {"sha1": "a", "sha512": "b", "sha256": "c"})";
  // Puts the extra text straight before the closing brace, so a non-empty argument has to start
  // with its own comma.
  const auto modrinth = [&](std::string_view extra) {
    return R"({"path": "p", )" + std::string(kHashes) + R"(, "downloads": [], "fileSize": 1)" + std::string(extra) + "}";
  };
  // An env of null counts as none, but an env object must name its client. For fileSize, -1 is an
  // integer out of range and 1.0 is the wrong type even though it is whole, so the two give
  // different messages.
  expect_text_cases<ModrinthFile>({
      {modrinth(""), "ok"},
      {modrinth(R"(, "env": null)"), "ok"},
      {modrinth(R"(, "env": {})"), "missing field `client`"},
      {R"({"path": "p", "hashes": {"sha1": "a"}, "downloads": [], "fileSize": 1})", "missing field `sha512`"},
      {R"({"path": "p", )" + std::string(kHashes) + R"(, "downloads": [], "fileSize": -1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"path": "p", )" + std::string(kHashes) + R"(, "downloads": [], "fileSize": 1.0})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"path": "p", )" + std::string(kHashes) + R"(, "downloads": null, "fileSize": 1})",
       "invalid type: null, expected a sequence"},
      {R"(["p", ["a", "b"], null, []])", "invalid length 4, expected struct ModrinthFile with 5 elements"},
  });
  // 4294967296 is 2^32, one above the largest u32. The array form may leave out the last of the
  // three members, so two elements pass and one fails.
  expect_text_cases<Minecraft>({
      {R"({"version": "1", "modLoaders": []})", "ok"},
      {R"({"version": "1", "modLoaders": [], "recommendedRam": null})", "ok"},
      {R"({"version": "1", "modLoaders": [], "recommendedRam": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version": "1", "modLoaders": null})", "invalid type: null, expected a sequence"},
      {R"(["1", []])", "ok"},
      {R"(["1"])", "invalid length 1, expected struct Minecraft with 3 elements"},
  });
  // Unlike Minecraft, a Requirement array must have all three elements, although the members after
  // uid are optional in the object form.
  expect_text_cases<Requirement>({
      {R"({"uid": "a", "uid": "b"})", "duplicate field `uid`"},
      {R"(["a", null])", "invalid length 2, expected struct Requirement with 3 elements"},
  });
  // A parsed document already holds only the last of repeated keys.
  auto parsed = json::parse(R"({"uid": "a", "uid": "b"})");
  // The text that fails above as a duplicate field therefore decodes here without an error and
  // yields b: the two routes differ for repeated keys.
  Requirement requirement;
  ASSERT_TRUE(codec::decode_value(*parsed, requirement));
  EXPECT_EQ(requirement.uid, "b");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
