// Component changes between a baseline and a release, their JSON form, and the fingerprint
// the instance carries after the commit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/plan/component_changes.hpp"
#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Checks how component_changes lines up a baseline's recorded components with a release's list,
// and which fingerprint follows from the outcome. The baseline side enters as JSON text, so
// malformed recordings can be tried, while the release side is a typed list. Results are compared
// as compact JSON, which fixes element order, key order and the difference between null and empty
// text in one comparison. Fixture text must itself parse, because value() is called on the parse
// result.
ModpackBaseline baseline_with(const char* components_json) {
  ModpackBaseline baseline;
  if (components_json != nullptr) baseline.components = codec::SortedValue{json::parse(components_json).value()};
  return baseline;
}

// std::nullopt and an empty vector mean different things here: without a list no change is
// reported, while an empty list reports each baseline component as removed.
StoredRemoteModpack remote_with(std::optional<std::vector<ComponentRef>> components) {
  StoredRemoteModpack remote;
  remote.components = std::move(components);
  return remote;
}

std::string changes_json(const std::vector<ComponentChange>& changes) { return codec::encode_compact(changes).value(); }

// In the expected text a null "from" means the baseline lacks the uid and a null "to" means the
// release lacks it. An empty string means the component is there but has no version.
TEST(ComponentChangesTest, EveryUidOfEitherSideOnceInByteOrderUnlessBothVersionsAgree) {
  struct Case {
    const char* name;
    const char* baseline;
    std::optional<std::vector<ComponentRef>> remote;
    const char* expected;
  };
  // A single bad element discards the whole recorded list, not just itself, so x at version 1 on
  // both sides still shows up as added. Where the list is readable, only differences remain: a has
  // "" against "1" and is reported, while b ("" on both sides) and c ("3" on both) drop out. With
  // repeated uids the last entry wins, so b given as 1 and then 2 is reported once, with "to" 2.
  const std::vector<Case> cases = {
      {"the loader added", R"([{"uid":"net.minecraft","version":"1.20.1"}])",
       std::vector<ComponentRef>{{"net.minecraft", "1.20.1"}, {"net.fabricmc.fabric-loader", "0.15.0"}},
       R"([{"uid":"net.fabricmc.fabric-loader","from":null,"to":"0.15.0"}])"},
      {"no remote list", R"([{"uid":"net.minecraft","version":"1.20.1"}])", std::nullopt, "[]"},
      {"an empty remote list", R"([{"uid":"b","version":"2"},{"uid":"a","version":"1"}])",
       std::vector<ComponentRef>{}, R"([{"uid":"a","from":"1","to":null},{"uid":"b","from":"2","to":null}])"},
      {"one element without uid spoils the list", R"([{"uid":"x","version":"1"},{"version":"2"}])",
       std::vector<ComponentRef>{{"x", "1"}}, R"([{"uid":"x","from":null,"to":"1"}])"},
      {"a version that is no string spoils the list", R"([{"uid":"x","version":1}])",
       std::vector<ComponentRef>{{"x", "1"}}, R"([{"uid":"x","from":null,"to":"1"}])"},
      {"an array of three spoils the list", R"([["x","1","y"]])", std::vector<ComponentRef>{{"x", "1"}},
       R"([{"uid":"x","from":null,"to":"1"}])"},
      {"an empty array spoils the list", R"([[]])", std::vector<ComponentRef>{{"x", "1"}},
       R"([{"uid":"x","from":null,"to":"1"}])"},
      {"not an array", R"({"uid":"x","version":"1"})", std::vector<ComponentRef>{{"x", "1"}},
       R"([{"uid":"x","from":null,"to":"1"}])"},
      {"no stored value", nullptr, std::vector<ComponentRef>{{"x", "1"}}, R"([{"uid":"x","from":null,"to":"1"}])"},
      {"missing versions are empty texts", R"([{"uid":"a","extra":5},["b"],["c","3"]])",
       std::vector<ComponentRef>{{"a", "1"}, {"b", ""}, {"c", "3"}}, R"([{"uid":"a","from":"","to":"1"}])"},
      {"the later of two entries counts", R"([["a","1"],["a","2"]])",
       std::vector<ComponentRef>{{"a", "2"}, {"b", "1"}, {"b", "2"}}, R"([{"uid":"b","from":null,"to":"2"}])"},
      {"the baseline's uid sorts after the remote's", R"([["z","1"]])", std::vector<ComponentRef>{{"a", "1"}},
       R"([{"uid":"a","from":null,"to":"1"},{"uid":"z","from":"1","to":null}])"},
      {"byte order: a prefix first, upper case before lower, UTF-8 last", R"([])",
       std::vector<ComponentRef>{{"\xc3\xa9", "1"}, {"ab", "1"}, {"a", "1"}, {"B", "1"}},
       "[{\"uid\":\"B\",\"from\":null,\"to\":\"1\"},{\"uid\":\"a\",\"from\":null,\"to\":\"1\"},"
       "{\"uid\":\"ab\",\"from\":null,\"to\":\"1\"},{\"uid\":\"\xc3\xa9\",\"from\":null,\"to\":\"1\"}]"},
  };
  for (const Case& c : cases) {
    // The trace puts the case name into a failure message, since the rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes_json(component_changes(baseline_with(c.baseline), remote_with(c.remote))), c.expected);
  }
}

TEST(ComponentChangesTest, APlanWithoutChangesWritesAnEmptyArray) {
  UpdatePlan plan;
  const std::string text = codec::encode_compact(plan).value();
  // The searched text spans three neighbouring fields, so their order and the absence of anything
  // between them are checked too. No changes must appear as an empty array, neither null nor left
  // out.
  EXPECT_NE(text.find(R"("loaderChange":null,"componentChanges":[],"reinstallRequired":false)"), std::string::npos)
      << text;
  // The baseline holds a with an empty version and the release list is empty, so "from" must stay
  // "" while "to" becomes null.
  plan.component_changes = component_changes(baseline_with(R"([["a",""]])"), remote_with(std::vector<ComponentRef>{}));
  EXPECT_NE(codec::encode_compact(plan).value().find(R"("componentChanges":[{"uid":"a","from":"","to":null}])"),
            std::string::npos);
}

TEST(ComponentChangesTest, TheFingerprintIsThePacksOnlyWhenComponentsChangedAndAPackCame) {
  ModpackBaseline baseline;
  baseline.component_fingerprint = "recorded";
  StoredRemoteModpack remote;
  // The flag alone is not enough: with no component pack in the release, the recorded fingerprint
  // is carried on.
  EXPECT_EQ(expected_component_fingerprint(baseline, remote, true), "recorded");
  // The optional has to hold a pack before mmc_pack can be assigned through it.
  remote.component_pack = StoredComponentPack{};
  remote.component_pack->mmc_pack = codec::SortedValue{json::parse(
      R"({"components":[{"uid":"org.quiltmc.quilt-loader","version":"0.26.0"},
                        {"uid":"net.minecraft","cachedVersion":"1.20.1"}]})").value()};
  // The reverse case: a pack is present but the components did not change, so its fingerprint is
  // ignored.
  EXPECT_EQ(expected_component_fingerprint(baseline, remote, false), "recorded");
  EXPECT_EQ(expected_component_fingerprint(baseline, remote, true), component_pack_fingerprint(*remote.component_pack));
  baseline.component_fingerprint.reset();
  // With neither a recorded fingerprint nor a pack the result stays unset instead of becoming an
  // empty string.
  EXPECT_EQ(expected_component_fingerprint(baseline, StoredRemoteModpack{}, true), std::nullopt);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
