// Reading where a new instance comes from: object and positional forms, defaults, and which
// error a bad value gives.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/modpack_origin.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance {
namespace {

// The record read from a parsed value, as the command arguments arrive, or "error: " and the
// reader's text.
std::string read(const std::string& text, ModpackOriginInput* out = nullptr) {
  // The text goes through a parsed value, then the record, then back to compact text, so one
  // string comparison covers every field, defaults and nulls included.
  auto value = json::parse(text);
  // A prefix of its own keeps a typing mistake in a test's JSON from passing for a refusal by the
  // record's reader.
  if (!value) return "unparsable: " + value.error().to_string();
  ModpackOriginInput origin;
  auto done = codec::decode_value(*value, origin);
  if (!done) return "error: " + done.error().to_string();
  // Written only after a successful read; on an error the caller's record keeps what it had.
  if (out != nullptr) *out = origin;
  return codec::encode_compact(origin).value();
}

// The first case shows that keys the record does not know are skipped, whatever their type, and
// that "projectID" does not count as "projectId". Strings are taken as they are: " 1 " keeps its
// spaces and "" does not become null. An enum may also be a map with one key and a null value, as
// in {"curseforge": null}. The positional form needs the first four values; the rest default to
// null, and the loader type to "Unknown".
TEST(ModpackOriginInputTest, ObjectAndPositionalForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"platform": "modrinth", "projectId": "AANobbMI", "versionId": "tFw0iWAk", "expectedSha1": "8c1f",
           "url": "https://cdn.modrinth.com/x.mrpack", "label": "Sodium Plus", "loaderType": "Fabric",
           "localPath": null, "modId": 5, "minMemory": {"a": 1}, "projectID": "ignored"})",
       R"({"platform":"modrinth","projectId":"AANobbMI","versionId":"tFw0iWAk","expectedSha1":"8c1f",)"
       R"("url":"https://cdn.modrinth.com/x.mrpack","label":"Sodium Plus","loaderType":"Fabric","localPath":null})"},
      {R"({"platform": {"curseforge": null}, "projectId": " 1 ", "versionId": "", "expectedSha1": "", "url": ""})",
       R"({"platform":"curseforge","projectId":" 1 ","versionId":"","expectedSha1":"","url":"","label":null,)"
       R"("loaderType":"Unknown","localPath":null})"},
      {R"(["local", "p", "v", "s"])",
       R"({"platform":"local","projectId":"p","versionId":"v","expectedSha1":"s","url":null,"label":null,)"
       R"("loaderType":"Unknown","localPath":null})"},
      {R"(["campus", "p", "v", "s", null, "L", "NeoForge", "/packs/a.zip"])",
       R"({"platform":"campus","projectId":"p","versionId":"v","expectedSha1":"s","url":null,"label":"L",)"
       R"("loaderType":"NeoForge","localPath":"/packs/a.zip"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Keys of a parsed object are visited in sorted order, and the first bad value ends the read. So
// "platform" is reported before "url" even when "url" is written first. Missing fields come up
// only once no value present is at fault. "loaderType" may be left out but not be null, unlike
// "url" or "label", and variant names are case-sensitive. The positional form is refused both with
// three values, which is too few, and with nine, one more than the record has.
TEST(ModpackOriginInputTest, BadValuesAreRefusedWithTheFirstErrorInKeyOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"{}", "error: missing field `platform`"},
      {R"({"platform": "modrinth", "projectId": "p", "versionId": "v"})", "error: missing field `expectedSha1`"},
      {R"({"expectedSha1": "s", "versionId": "v", "platform": "local"})", "error: missing field `projectId`"},
      {R"({"platform": "modrinth", "projectId": "p", "versionId": "v", "expectedSha1": "s", "loaderType": null})",
       "error: invalid type: null, expected string or map"},
      {R"({"platform": "modrinth", "projectId": "p", "versionId": "v", "expectedSha1": "s", "loaderType": "fabric"})",
       "error: unknown variant `fabric`, expected one of `Unknown`, `Fabric`, `Forge`, `LegacyForge`, `NeoForge`, "
       "`LiteLoader`, `Quilt`"},
      {R"({"platform": "Modrinth"})",
       "error: unknown variant `Modrinth`, expected one of `modrinth`, `curseforge`, `campus`, `local`"},
      {R"({"platform": {"modrinth": 1}})", "error: invalid type: integer `1`, expected unit"},
      {R"({"platform": {}})", "error: invalid value: map, expected map with a single key"},
      {R"({"platform": 3})", "error: invalid type: integer `3`, expected string or map"},
      // "expectedSha1" sorts before "platform", so its fault is the one reported.
      {R"({"platform": "nowhere", "expectedSha1": 7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"url": 1, "platform": "nowhere"})", "error: unknown variant `nowhere`"},
      {R"({"platform": "local", "projectId": "p", "versionId": "v", "expectedSha1": "s", "label": false})",
       "error: invalid type: boolean `false`, expected a string"},
      {R"(["local", "p", "v"])", "error: invalid length 3, expected struct ModpackOriginInput with 8 elements"},
      {R"(["local", "p", "v", "s", null, null, "Forge", null, "extra"])",
       "error: invalid length 9, expected fewer elements in array"},
      {R"("modrinth")", R"(error: invalid type: string "modrinth", expected struct ModpackOriginInput)"},
      {"true", "error: invalid type: boolean `true`, expected struct ModpackOriginInput"},
  };
  for (const Case& c : cases) {
    const std::string actual = read(c.text);
    // Only the start is compared, since some expected texts stop early: the `nowhere` case leaves
    // out the list of variants. An actual text shorter than expected is compared whole and fails.
    EXPECT_EQ(actual.substr(0, c.expected.size()), c.expected) << c.text << "\n -> " << actual;
  }
}

TEST(ModpackOriginInputTest, AbsentOrNullOriginIsNoneAndTextReadsTheSame) {
  // Starts out filled, so the null has to clear it; starting from an empty optional would pass
  // even if the decoder did nothing.
  std::optional<ModpackOriginInput> origin = ModpackOriginInput{};
  ASSERT_TRUE(codec::decode_value(json::Value(nullptr), origin));
  EXPECT_FALSE(origin);

  ModpackOriginInput from_text;
  ASSERT_TRUE(codec::decode_text(R"({"platform":"campus","projectId":"p","versionId":"v","expectedSha1":"s"})",
                                 from_text));
  // The same JSON by the other route, through a parsed value instead of straight from text; both
  // must give equal records.
  ModpackOriginInput from_value;
  read(R"({"platform":"campus","projectId":"p","versionId":"v","expectedSha1":"s"})", &from_value);
  EXPECT_EQ(from_text, from_value);
  EXPECT_EQ(from_text.platform, OriginPlatform::Campus);
  // The direct text route also refuses missing fields. The record passed in is not looked at
  // again, so its state after the failure does not matter.
  EXPECT_FALSE(codec::decode_text(R"({"platform":"campus"})", from_text));
}

}  // namespace
}  // namespace olvex::instance
