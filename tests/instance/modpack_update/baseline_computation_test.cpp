// The content hash against SHA-1 values worked out by hand from its byte layout (shown beside
// each), and setting a baseline's component list.

#include <gtest/gtest.h>

#include "instance/modpack_update/baseline_computation.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

TEST(BaselineComputationTest, HashesFollowTheByteLayout) {
  // "loader" NUL "fabric" NUL "0.15.3" LF: the dormant file adds nothing.
  ModpackBaseline dormant;
  dormant.loader = {ModLoaderType::Fabric, "0.15.3"};
  dormant.files = {{"mods/x.jar", "xx", 1, false, BaselineFileState::Dormant}};
  EXPECT_EQ(baseline_content_hash(dormant), "8c1da39d0f95e1a7f60bde00d84025892e96ed28");
  // ... then "components" NUL "[]" LF.
  const ModpackBaseline empty_list = compute_modpack_baseline(dormant, {});
  EXPECT_EQ(codec::encode_compact(empty_list.components->value).value(), "[]");
  EXPECT_EQ(empty_list.content_hash, "a89c241a76003df148002c755b99bfb7876742ea");

  // "loader" NUL "forge" NUL "47.2.0" LF
  // "components" NUL [{"uid":"B","version":"2"},{"uid":"a","version":"1"}] LF
  // "file" NUL "mods/a.jar" NUL "aa" NUL "3" NUL "disabled" LF
  // "file" NUL "mods/b.jar" NUL "bb" NUL "10" LF
  ModpackBaseline baseline;
  baseline.origin = {ModpackPlatform::Campus, "p", "v"};
  baseline.loader = {ModLoaderType::Forge, "47.2.0"};
  baseline.component_fingerprint = "f";
  baseline.files = {{"mods/b.jar", "bb", 10, false, BaselineFileState::Managed},
                    {"mods/x.jar", "xx", 1, false, BaselineFileState::Dormant},
                    {"mods/a.jar", "aa", 3, true, BaselineFileState::Managed}};
  const ModpackBaseline computed = compute_modpack_baseline(baseline, {{"a", "0"}, {"B", "2"}, {"a", "1"}});
  EXPECT_EQ(computed.content_hash, "31053d0b64fe32780301b539db6eb3e47d1b2ea0");
  EXPECT_EQ(codec::encode_compact(computed.components->value).value(),
            R"([{"uid":"B","version":"2"},{"uid":"a","version":"1"}])");
  ModpackBaseline untouched = computed;
  untouched.components = baseline.components;
  untouched.content_hash = baseline.content_hash;
  EXPECT_EQ(untouched, baseline);

  // The same content as a release (no rules, nothing "once") hashes the same.
  EXPECT_EQ(modpack_content_hash(baseline.loader, computed.components->value,
                                 {{"mods/a.jar", "aa", 3, true, false}, {"mods/b.jar", "bb", 10, false, false}}, {}),
            computed.content_hash);

  // "loader" NUL "unknown" NUL LF
  // "file" NUL "a" NUL "s" NUL "1" NUL "disabled" NUL "once" LF
  // "file" NUL "b" NUL "s" NUL "2" NUL "once" LF
  // "rule" NUL "A" NUL "dir" NUL "ignore" LF, the same for "a", then
  // "rule" NUL "b" NUL "file" NUL "delete" LF
  EXPECT_EQ(modpack_content_hash({}, std::nullopt, {{"b", "s", 2, false, true}, {"a", "s", 1, true, true}},
                                 {{"b", RuleKind::File, RuleState::Delete},
                                  {"a", RuleKind::Dir, RuleState::Ignore},
                                  {"A", RuleKind::Dir, RuleState::Ignore}}),
            "458764ed57a78e2b23ffc4c83aa79b15b02baa96");

  // A component value read from a file enters with its object members in byte order:
  // "loader" NUL "quilt" NUL LF "components" NUL {"a":[true],"z":1} LF
  auto read = json::parse(R"({"z":1,"a":[true]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(modpack_content_hash({ModLoaderType::Quilt, ""}, *read, {}, {}), "8c4c34558b91ba2402d00d93209b7e587ee43f3d");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
