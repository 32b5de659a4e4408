// The plan record of the plan cache, its diff sources with the range archive, and the
// baseline entries the plan and the remote reuse.

#include "instance/modpack_update/plan/update_plan.hpp"

#include <gtest/gtest.h>

#include "instance/modpack_update/record_cases.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Reads update plans, diff sources and baseline entries from JSON text, checks the exact error
// message or "ok", and compares written records byte for byte. The string here holds plan members
// without the enclosing braces; plan_with adds further members and closes the object. It leaves
// out loaderChange, componentChanges, restoreComponents and newOptional, which is how the defaults
// of those four are tested.
constexpr std::string_view kRequired =
    R"("fromVersionId": "1", "toVersionId": "2", "toLabel": "L", "changes": [], "conflicts": [], "autoMerged": [],)"
    R"( "reinstallRequired": false, "fastForward": true, "planHash": "h")";

// The extra text has to bring its own leading comma, since the shared members end without one. An
// empty extra still gives a valid object.
std::string plan_with(std::string_view extra) { return "{" + std::string(kRequired) + std::string(extra) + "}"; }

TEST(UpdatePlanTest, RequiredMembersAndDefaults) {
  // The unknown member "extra" must be skipped together with its nested value. The plan read here
  // is compared below with one that has an explicit null loader change, so leaving that member out
  // and writing null must mean the same.
  const auto plan = read_ok<UpdatePlan>(plan_with(R"(, "extra": {"a": [1]})"));
  EXPECT_FALSE(plan.loader_change);
  EXPECT_TRUE(plan.component_changes.empty());
  EXPECT_FALSE(plan.restore_components);
  EXPECT_TRUE(plan.new_optional.empty());
  EXPECT_EQ(plan, read_ok<UpdatePlan>(plan_with(R"(, "loaderChange": null)")));
  // In the array form the reported length is the index of the first element that is missing and
  // has no default. With seven elements, componentChanges at index 7 falls back to its default and
  // reinstallRequired at index 8 fails, hence length 8. With nine, restoreComponents at index 9 is
  // defaulted and fastForward fails at 10. Twelve are enough, because only newOptional is left.
  // With six, loaderChange fails, although an object may omit it.
  expect_text_cases<UpdatePlan>({
      {R"({"fromVersionId": "1", "toVersionId": "2", "toLabel": "L", "changes": [], "conflicts": [],
           "autoMerged": [], "reinstallRequired": false, "fastForward": true})",
       "missing field `planHash`"},
      {R"({"toVersionId": "2"})", "missing field `fromVersionId`"},
      {R"(["1", "2", "L", [], [], []])", "invalid length 6, expected struct UpdatePlan with 13 elements"},
      {R"(["1", "2", "L", [], [], [], null])", "invalid length 8, expected struct UpdatePlan with 13 elements"},
      {R"(["1", "2", "L", [], [], [], null, [], false])", "invalid length 10, expected struct UpdatePlan with 13 elements"},
      {R"(["1", "2", "L", [], [], [], null, [], false, false, true, "h"])", "ok"},
      {R"(true)", "invalid type: boolean `true`, expected struct UpdatePlan"},
  });
}

TEST(UpdatePlanTest, WrittenPlanReadsBackToTheSameBytes) {
  UpdatePlan plan;
  plan.from_version_id = "1";
  plan.to_version_id = "2";
  plan.to_label = "Release \"2\"";
  // One change is restored and the automatic merge below is not: the flag appears in the bytes
  // only for the first. The missing local size is still written, as null.
  plan.changes = {FileChange{"mods/a.jar", ChangeKind::Add, FileKey{"s", 3}, std::nullopt, true}};
  plan.auto_merged = {FileChange{"config/b.cfg", ChangeKind::Update, FileKey{"t", 4}, 9, false}};
  plan.loader_change = LoaderChange{{ModLoaderType::Fabric, "0.14"}, {ModLoaderType::Fabric, "0.15"}};
  plan.component_changes = {ComponentChange{"net.minecraft", std::nullopt, "1.2"}};
  plan.plan_hash = "abc";
  plan.new_optional = {OptionalFile{"k", "p", "n"}};
  expect_written(plan,
                 R"({"fromVersionId":"1","toVersionId":"2","toLabel":"Release \"2\"",)"
                 R"("changes":[{"path":"mods/a.jar","kind":"add","remote":{"sha1":"s","size":3},"localSize":null,"restored":true}],)"
                 R"("conflicts":[],"autoMerged":[{"path":"config/b.cfg","kind":"update","remote":{"sha1":"t","size":4},"localSize":9}],)"
                 R"("loaderChange":{"from":{"type":"Fabric","version":"0.14"},"to":{"type":"Fabric","version":"0.15"}},)"
                 R"("componentChanges":[{"uid":"net.minecraft","from":null,"to":"1.2"}],"reinstallRequired":false,)"
                 R"("restoreComponents":false,"fastForward":false,"planHash":"abc","newOptional":[{"key":"k","path":"p","name":"n"}]})");
}

TEST(UpdatePlanTest, ComponentChangeMemberWriter) {
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  w.begin_object();
  // The first call shows that an empty list is written as [] and not left out. Both calls put the
  // same member name into one object, which suits this check of the output but would give a
  // duplicate key in a real record.
  ASSERT_TRUE(serialize_component_changes_field(w, {}));
  ASSERT_TRUE(serialize_component_changes_field(w, {ComponentChange{"u", std::nullopt, "1.2"}}));
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"componentChanges\": [],\n  \"componentChanges\": [\n    {\n      \"uid\": \"u\",\n"
            "      \"from\": null,\n      \"to\": \"1.2\"\n    }\n  ]\n}");
}

TEST(DiffSourcesTest, RangeArchiveIsOptional) {
  // An omitted range is accepted, but a range that is present needs all four members. The last
  // case gets as far as the missing sha1, which shows that the platform was accepted as an object
  // with one key and a null value.
  expect_text_cases<DiffSources>({
      {R"({"files": []})", "ok"},
      {R"({"range": null})", "missing field `files`"},
      {R"({"files": [], "range": {"platform": "Modrinth", "versionId": "v", "url": "u", "sha1": "s"}})",
       "unknown variant `Modrinth`, expected one of `modrinth`, `curseforge`, `campus`, `local`"},
      {R"({"files": [], "range": ["modrinth", "v"]})", "invalid length 2, expected struct RangeArchive with 4 elements"},
      {R"({"files": [], "range": ["local", "v", "u", "s"]})", "ok"},
      {R"({"files": [], "range": {"platform": {"campus": null}, "versionId": "v", "url": "u"}})", "missing field `sha1`"},
  });
  // A null range is written out as null, so the member stays in the output even when there is no
  // archive.
  expect_written(read_ok<DiffSources>(R"({"files": [], "range": null})"), R"({"files":[],"range":null})",
                 "{\n  \"files\": [],\n  \"range\": null\n}");
  expect_written(DiffSources{{}, RangeArchive{ModpackPlatform::Curseforge, "v", "https://x/a.zip", "s"}},
                 R"({"files":[],"range":{"platform":"curseforge","versionId":"v","url":"https://x/a.zip","sha1":"s"}})");
}

TEST(BaselineEntriesTest, FileEntryFormsAndCompactBytes) {
  // Only path is needed in an object, yet null is refused for sha1 and disabled: a default covers
  // a member left out, not one set to null. "once" is not among the five members and is skipped.
  // In the array form an empty array fails, while two elements are enough because size, disabled
  // and state have defaults.
  expect_text_cases<BaselineFile>({
      {R"({"path": "options.txt"})", "ok"},
      {R"({"path": "a", "sha1": null})", "invalid type: null, expected a string"},
      {R"({"path": "a", "disabled": null})", "invalid type: null, expected a boolean"},
      {R"({"path": "a", "state": "dormant"})", "ok"},
      {R"({"path": "a", "state": "Dormant"})", "unknown variant `Dormant`, expected `managed` or `dormant`"},
      {R"({"path": "a", "once": true})", "ok"},
      {R"({"path": "a", "size": -1})", "invalid value: integer `-1`, expected u64"},
      {R"([])", "invalid length 0, expected struct BaselineFile with 5 elements"},
      {R"(["a", "s"])", "ok"},
  });
  expect_text_cases<std::vector<BaselineFile>>({{"null", "invalid type: null, expected a sequence"}});
  const auto file = read_ok<BaselineFile>(R"({"path": "options.txt", "size": 3})");
  // Expected defaults for the members the text leaves out: an empty sha1, not disabled, and the
  // managed state.
  EXPECT_EQ(file, (BaselineFile{"options.txt", "", 3, false, BaselineFileState::Managed}));
  expect_written(file, R"({"path":"options.txt","sha1":"","size":3,"disabled":false,"state":"managed"})");
  expect_written(BaselineFile{"a\"\xC3\xA9", "", 0, true, BaselineFileState::Dormant},
                 "{\"path\":\"a\\\"\xC3\xA9\",\"sha1\":\"\",\"size\":0,\"disabled\":true,\"state\":\"dormant\"}");
  // Loader names are matched with their case, so "fabric" is refused. The version is required but
  // may be an empty string.
  expect_text_cases<BaselineLoader>({
      {R"({"type": "fabric", "version": ""})",
       "unknown variant `fabric`, expected one of `Unknown`, `Fabric`, `Forge`, `LegacyForge`, `NeoForge`, "
       "`LiteLoader`, `Quilt`"},
      {R"({"type": "Fabric"})", "missing field `version`"},
      {R"({"type": {"Quilt": null}, "version": ""})", "ok"},
      {R"(["Fabric"])", "invalid length 1, expected struct BaselineLoader with 2 elements"},
  });
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
