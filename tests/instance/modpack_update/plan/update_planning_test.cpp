// The answer forms of a planned update: when a plan counts as touching no file content, and
// the plan of a release whose components cannot be compared. The planning road itself runs in
// the apply job's tests against the channel fakes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/update_planning.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Checks two functions behind an update plan's answer. is_fast_forward is run on plans that start
// empty and receive one kind of change each, which shows what keeps a plan from being a fast
// forward. reinstall_plan_answer is given a target, a baseline and an optional file selection, and
// the resulting plan is checked member by member. This helper supplies file changes without sizes,
// because the cases vary only the kind and the restored flag.
FileChange planned_change(ChangeKind kind, bool restored = false) {
  return FileChange{"mods/a.jar", kind, std::nullopt, std::nullopt, restored};
}

TEST(UpdatePlanningTest, FastForwardOnlyWithoutContentChanges) {
  struct Case {
    const char* what;
    std::function<void(UpdatePlan&)> change;
    bool fast_forward;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing to do", [](UpdatePlan&) {}, true},
           {"retirements only",
            [](UpdatePlan& p) {
              // Retirements do not count as content changes in either list. The next case sets
              // restored on the same kind of change and expects the opposite answer.
              p.changes = {planned_change(ChangeKind::Retire)};
              p.auto_merged = {planned_change(ChangeKind::Retire)};
            },
            true},
           {"a restored retirement", [](UpdatePlan& p) { p.changes = {planned_change(ChangeKind::Retire, true)}; }, false},
           {"an update", [](UpdatePlan& p) { p.changes = {planned_change(ChangeKind::Update)}; }, false},
           {"an automatic merge", [](UpdatePlan& p) { p.auto_merged = {planned_change(ChangeKind::Update)}; }, false},
           {"a conflict", [](UpdatePlan& p) { p.conflicts.emplace_back(); }, false},
           {"a loader change", [](UpdatePlan& p) { p.loader_change = LoaderChange{}; }, false},
           {"components restored", [](UpdatePlan& p) { p.restore_components = true; }, false},
           {"a reinstall", [](UpdatePlan& p) { p.reinstall_required = true; }, false},
       }) {
    // A fresh plan for each case keeps one case's edit from leaking into the next.
    UpdatePlan plan;
    c.change(plan);
    EXPECT_EQ(is_fast_forward(plan), c.fast_forward) << c.what;
  }
}

TEST(UpdatePlanningTest, AReinstallPlanOnlyNamesTheComponents) {
  // The baseline stays at its defaults while the target names one component, so the plan is
  // expected to report exactly one component change.
  ModpackBaseline baseline;
  StoredRemoteModpack target;
  target.version_id = "42";
  target.label = "1.5.0";
  target.components = std::vector<ComponentRef>{{"net.minecraft", "1.20.1"}};
  // The target carries a file that the baseline does not have, yet the plan's change list must
  // stay empty: a reinstall plan does not list file differences.
  target.files.push_back(StoredRemoteFile{"mods/a.jar", FileKey{std::string(40, 'a'), 1}, {}, false, false});
  OptionalSelection selection;
  selection.new_optional = {OptionalFile{"k", "mods/k.jar", "K"}};

  const UpdatePlan plan = reinstall_plan_answer(target, baseline, "41", selection);
  EXPECT_EQ(plan.from_version_id, "41");
  EXPECT_EQ(plan.to_version_id, "42");
  EXPECT_EQ(plan.to_label, "1.5.0");
  EXPECT_TRUE(plan.changes.empty());
  EXPECT_TRUE(plan.conflicts.empty());
  EXPECT_TRUE(plan.auto_merged.empty());
  EXPECT_EQ(plan.loader_change, std::nullopt);
  ASSERT_EQ(plan.component_changes.size(), 1u);
  EXPECT_EQ(plan.component_changes[0].uid, "net.minecraft");
  EXPECT_TRUE(plan.reinstall_required);
  EXPECT_FALSE(plan.restore_components);
  EXPECT_FALSE(plan.fast_forward);
  // A reinstall plan carries an empty hash, so code that reads plan_hash has to expect that value.
  EXPECT_EQ(plan.plan_hash, "");
  // The new optional files are passed on from the selection unchanged, even though the plan lists
  // no file changes.
  EXPECT_EQ(plan.new_optional, selection.new_optional);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
