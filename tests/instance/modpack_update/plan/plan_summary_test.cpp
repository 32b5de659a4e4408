// Plan summary lines as golden texts, and the merge region's JSON form.

#include "instance/modpack_update/plan/plan_summary.hpp"

#include <gtest/gtest.h>

#include "instance/modpack_update/plan/plan_completion.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Checks the text lines that plan_summary_lines makes from a plan and an optional loader change,
// and the JSON that region_diff_serialize writes for one merge region. A well-filled plan fixes
// the order of the groups, from change, merged and conflict down to loader and components, and the
// fields within each line. The region JSON is also the last field of a conflict line, so a change
// to its keys fails in two tests.
TEST(PlanSummaryTest, EmptyPlanIsOneLoaderLine) {
  const CompletedPlan plan{};
  EXPECT_EQ(plan_summary_lines(plan, std::nullopt), std::vector<std::string>{"loader|None"});
}

TEST(PlanSummaryTest, EveryMemberInItsOrderAndRendering) {
  const std::string sha = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // The restored flag is the last member here but comes before the sizes in the line, and of the
  // remote key only the size is shown. So {mods/b.jar, Delete, no key, 7, true} becomes
  // change|mods/b.jar|Delete|true|None|Some(7).
  const std::vector<FileChange> changes = {
      {"mods/a.jar", ChangeKind::Add, FileKey{sha, 3}, std::nullopt, false},
      {"mods/b.jar", ChangeKind::Delete, std::nullopt, 7, true},
      {"mods/c.jar", ChangeKind::Retire, std::nullopt, std::nullopt, false},
  };
  const std::vector<FileChange> merged = {{"config/m.txt", ChangeKind::Update, FileKey{sha, 12}, 10, false}};
  Conflict conflict;
  // The quote goes into the line unescaped: paths are written as they are, unlike the loader
  // versions and the region texts, whose quotes the expected lines escape.
  conflict.path = "config/q\"uote.txt";
  conflict.kind = ConflictKind::ModifiedLocallyChangedRemotely;
  conflict.baseline = FileKey{sha, 3};
  // Only the size of the remote key is shown, as Some(4). The awkward digest would stand out in
  // the line if it were ever written, whereas baseline and local are shown as whole keys.
  conflict.remote = FileKey{"x\"y\\z\n", 4};
  conflict.remote_disabled = true;
  conflict.hunks = {{1, 2, {"b"}, {"B"}, {"b2", "\"q\""}}};
  Conflict gone;
  gone.path = "mods/d.jar";
  gone.kind = ConflictKind::UnmanagedFileInTheWay;
  gone.local = FileKey{sha, 9};
  gone.local_disabled = false;
  const std::vector<Conflict> conflicts = {conflict, gone};
  const std::vector<std::string> current = {"config/same.txt"};
  // Given with z before e, but expected with e first, as std::map iterates in key order.
  const std::map<std::string, bool> variants = {{"mods/z.jar", true}, {"mods/e.jar", false}};
  // The folders are joined with commas in their given order. An empty list still leaves the
  // closing bar, as in prune|logs/x|.
  const std::map<std::string, std::vector<std::string>> prunes = {{"saves/w/a.dat", {"saves/w", "saves"}},
                                                                  {"logs/x", {}}};
  const LoaderChange loader{{ModLoaderType::Forge, "47.1.0"}, {ModLoaderType::NeoForge, "21.\"1\""}};
  CompletedPlan plan;
  plan.changes = changes;
  plan.auto_merged = merged;
  plan.conflicts = conflicts;
  plan.already_current = current;
  plan.variants = variants;
  plan.prunes = prunes;
  plan.restore_components = true;
  // Members the summary does not show must not reach it.
  plan.texts_to_write = {{"config/m.txt", "merged\n"}};
  // A summary that included the hash would show forty zeros and fail the comparison.
  plan.plan_hash = "0000000000000000000000000000000000000000";
  const std::vector<std::string> expected = {
      "change|mods/a.jar|Add|false|Some(3)|None",
      "change|mods/b.jar|Delete|true|None|Some(7)",
      "change|mods/c.jar|Retire|false|None|None",
      "merged|config/m.txt|Update|false|Some(12)|Some(10)",
      "conflict|config/q\"uote.txt|ModifiedLocallyChangedRemotely|"
      "Some(FileKey { sha1: \"a9993e364706816aba3e25717850c26c9cd0d89d\", size: 3 })|None|Some(4)|Some(true)|None|"
      "[{\"baseStart\":1,\"baseEnd\":2,\"base\":[\"b\"],\"local\":[\"B\"],\"remote\":[\"b2\",\"\\\"q\\\"\"]}]",
      "conflict|mods/d.jar|UnmanagedFileInTheWay|None|"
      "Some(FileKey { sha1: \"a9993e364706816aba3e25717850c26c9cd0d89d\", size: 9 })|None|None|Some(false)|[]",
      "current|config/same.txt",
      "variant|mods/e.jar|false",
      "variant|mods/z.jar|true",
      "prune|logs/x|",
      "prune|saves/w/a.dat|saves/w,saves",
      "loader|Some(LoaderChange { from: BaselineLoader { loader_type: Forge, version: \"47.1.0\" }, "
      "to: BaselineLoader { loader_type: NeoForge, version: \"21.\\\"1\\\"\" } })",
      "components|restore",
  };
  EXPECT_EQ(plan_summary_lines(plan, loader), expected);
  // The same plan summarises to the same bytes every time.
  EXPECT_EQ(plan_summary_lines(plan, loader), plan_summary_lines(plan, loader));
}

TEST(PlanSummaryTest, LoaderTypesByName) {
  const std::pair<ModLoaderType, std::string> cases[] = {
      {ModLoaderType::Unknown, "Unknown"},   {ModLoaderType::Fabric, "Fabric"},
      {ModLoaderType::Forge, "Forge"},       {ModLoaderType::LegacyForge, "LegacyForge"},
      {ModLoaderType::NeoForge, "NeoForge"}, {ModLoaderType::LiteLoader, "LiteLoader"},
      {ModLoaderType::Quilt, "Quilt"},
  };
  // With an empty plan the loader line is the last one, which is why back() finds it. A plan that
  // restores components would end in components|restore instead.
  const CompletedPlan plan{};
  for (const auto& [type, name] : cases) {
    const LoaderChange change{{type, ""}, {ModLoaderType::Unknown, ""}};
    EXPECT_EQ(plan_summary_lines(plan, change).back(),
              "loader|Some(LoaderChange { from: BaselineLoader { loader_type: " + name +
                  ", version: \"\" }, to: BaselineLoader { loader_type: Unknown, version: \"\" } })");
  }
}

TEST(PlanSummaryTest, RegionJsonKeysInOrder) {
  std::string out;
  json::Writer writer(out);
  // Start and end are both 3 with no base lines: a region that only inserts text. The empty base
  // must still be written as [].
  region_diff_serialize(writer, MergeConflict{3, 3, {}, {"a"}, {"b", "c"}});
  EXPECT_EQ(out, R"({"baseStart":3,"baseEnd":3,"base":[],"local":["a"],"remote":["b","c"]})");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
