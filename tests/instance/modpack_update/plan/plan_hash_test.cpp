// The plan hash: the exact bytes of each part it is fed, what changes it and what does not, and
// the same hashes recomputed by tests/peers/plan_hash.py from the documented byte layout.

#include "instance/modpack_update/plan/plan_hash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "support/command_output.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Pins the plan hash from three sides: the JSON text of its list, baseline and ignore parts as
// golden bytes, its reaction to single changes, and its agreement with a recomputation in Python.
// sample_plan and sample_target build fresh objects on every call, and variants applies one named
// change to such a pair per entry. The sensitivity test and the Python test both walk that list,
// so a new entry is covered by both. The Python test sends the entries through case_json as one
// array and matches the answers to them by index.
CompletedPlan sample_plan() {
  CompletedPlan plan;
  plan.changes = {FileChange{"mods/a.jar", ChangeKind::Add, FileKey{"aa", 3}, std::nullopt, false},
                  FileChange{"mods/old.jar", ChangeKind::Delete, std::nullopt, 7, false}};
  // kind, local and remote_disabled are left at their defaults; the golden text shows them as
  // modifiedLocallyChangedRemotely, null and null, so a changed default fails the golden test.
  Conflict conflict;
  conflict.path = "config/c.txt";
  conflict.baseline = FileKey{"bb", 1};
  conflict.remote = FileKey{"cc", 2};
  conflict.local_disabled = true;
  conflict.hunks = {MergeConflict{1, 2, {"x"}, {"y \"q\" \\ \t\x01"}, {}}};
  plan.conflicts = {conflict};
  // The trailing true is the restored flag. The golden text has "restored":true here and no such
  // key for the two changes above, whose flag is false: the key is written only when set.
  plan.auto_merged = {FileChange{"options.txt", ChangeKind::Update, FileKey{"dd", 4}, 5, true}};
  plan.already_current = {"config/\xC3\xA9t\xC3\xA9.toml"};
  plan.baseline_files = {BaselineFile{"mods/a.jar", "aa", 3, true, BaselineFileState::Dormant},
                         BaselineFile{"options.txt", "dd", 4, false, BaselineFileState::Managed}};
  // Entered before config/b.txt, yet the golden text lists b.txt first: the files appear in key
  // order, not in the order of insertion.
  plan.ignores.files["config/c.txt"] = IgnoreEntry{"bb", false, {Region{1, 3}}};
  plan.ignores.files["config/b.txt"] = IgnoreEntry{"ee", true, {}};
  // The golden text has Mods/x.jar first, since byte order puts M (0x4D) before m (0x6D). A
  // case-insensitive sort would also put x before y, but a plain copy of this order would fail.
  plan.ignores.added = {"mods/y.jar", "Mods/x.jar"};
  return plan;
}

StoredRemoteModpack sample_target() {
  StoredRemoteModpack target;
  target.version_id = "42";
  target.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.0"};
  target.components = std::vector<ComponentRef>{{"net.minecraft", "1.20.1"}};
  StoredRemoteFile file;
  file.path = "mods/a.jar";
  file.key = FileKey{"aa", 3};
  file.once = true;
  target.files = {file};
  target.rules = {RemoteRule{"config/local", RuleKind::Dir, RuleState::Ignore}};
  // The pack is present although sample_plan asks for no restored components. This lets the
  // variants show both that an unused pack leaves the hash alone and that a used one changes it.
  StoredComponentPack pack;
  pack.mmc_pack = codec::SortedValue{json::parse(R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})").value()};
  target.component_pack = pack;
  return target;
}

TEST(PlanHashTest, GoldenBytesOfEachPart) {
  const CompletedPlan plan = sample_plan();
  // Whole strings are compared, so the key order, null for an absent value and the lack of spaces
  // are all fixed along with the values.
  EXPECT_EQ(plan_lists_json(plan.changes, plan.conflicts, plan.auto_merged, plan.already_current),
            R"({"changes":[{"path":"mods/a.jar","kind":"add","remote":{"sha1":"aa","size":3},"localSize":null},)"
            R"({"path":"mods/old.jar","kind":"delete","remote":null,"localSize":7}],)"
            R"("conflicts":[{"path":"config/c.txt","kind":"modifiedLocallyChangedRemotely","baseline":{"sha1":"bb","size":1},)"
            R"("local":null,"remote":{"sha1":"cc","size":2},"remoteDisabled":null,"localDisabled":true,)"
            R"("hunks":[{"baseStart":1,"baseEnd":2,"base":["x"],"local":["y \"q\" \\ \t\u0001"],"remote":[]}]}],)"
            R"("autoMerged":[{"path":"options.txt","kind":"update","remote":{"sha1":"dd","size":4},"localSize":5,"restored":true}],)"
            "\"alreadyCurrent\":[\"config/\xC3\xA9t\xC3\xA9.toml\"]}");
  // Empty lists stay in the text as [] instead of being dropped.
  EXPECT_EQ(plan_lists_json({}, {}, {}, {}), R"({"changes":[],"conflicts":[],"autoMerged":[],"alreadyCurrent":[]})");
  EXPECT_EQ(baseline_files_json(plan.baseline_files),
            R"([{"path":"mods/a.jar","sha1":"aa","size":3,"disabled":true,"state":"dormant"},)"
            R"({"path":"options.txt","sha1":"dd","size":4,"disabled":false,"state":"managed"}])");
  EXPECT_EQ(ignores_hash_json(plan.ignores),
            R"({"schema":2,"files":{"config/b.txt":{"baseSha1":"ee","whole":true,"regions":[]},)"
            R"("config/c.txt":{"baseSha1":"bb","whole":false,"regions":[{"start":1,"end":3}]}},)"
            R"("added":["Mods/x.jar","mods/y.jar"]})");
  EXPECT_EQ(ignores_hash_json(Ignores{}), R"({"schema":2,"files":{},"added":[]})");
}

// name labels failures and also picks out the one entry that is exempt from the uniqueness check,
// so renaming that entry means changing the test's comparison too.
struct Variant {
  const char* name;
  CompletedPlan plan;
  StoredRemoteModpack target;
};

// Both ends of the list have a fixed role: the first entry is the unchanged sample and the last is
// the one without a pack, because the sensitivity test compares all.back() with all[0]. New
// entries belong between them.
std::vector<Variant> variants() {
  std::vector<Variant> out;
  out.push_back({"sample", sample_plan(), sample_target()});
  auto add = [&](const char* name, auto change) {
    // Each entry starts from a fresh sample, so changes do not pile up and a differing hash can be
    // put down to the one change named.
    Variant v{name, sample_plan(), sample_target()};
    change(v.plan, v.target);
    out.push_back(std::move(v));
  };
  add("one line of a conflict region", [](CompletedPlan& p, StoredRemoteModpack&) { p.conflicts[0].hunks[0].remote = {"z"}; });
  add("one ignore region", [](CompletedPlan& p, StoredRemoteModpack&) { p.ignores.files["config/c.txt"].regions[0].end = 4; });
  add("the version id", [](CompletedPlan&, StoredRemoteModpack& t) { t.version_id = "43"; });
  add("a release file's once flag", [](CompletedPlan&, StoredRemoteModpack& t) { t.files[0].once = false; });
  add("a rule's state", [](CompletedPlan&, StoredRemoteModpack& t) { t.rules[0].state = RuleState::Delete; });
  add("another rule", [](CompletedPlan&, StoredRemoteModpack& t) {
    t.rules.push_back(RemoteRule{"Config/Other.cfg", RuleKind::File, RuleState::Ignore});
  });
  add("the loader version", [](CompletedPlan&, StoredRemoteModpack& t) { t.loader.version = "0.16.0"; });
  add("no component list", [](CompletedPlan&, StoredRemoteModpack& t) { t.components.reset(); });
  add("an up-to-date path", [](CompletedPlan& p, StoredRemoteModpack&) { p.already_current.push_back("z.txt"); });
  add("a baseline entry's state", [](CompletedPlan& p, StoredRemoteModpack&) {
    p.baseline_files[0].state = BaselineFileState::Managed;
  });
  add("restored components", [](CompletedPlan& p, StoredRemoteModpack&) { p.restore_components = true; });
  // The flag has to be set here as well, because without it the pack has no part in the hash. The
  // entry before this one sets only the flag, so the two differ just in the added pack file.
  add("restored components of another pack", [](CompletedPlan& p, StoredRemoteModpack& t) {
    p.restore_components = true;
    t.component_pack->files.push_back(StoredRemoteFile{"patches/x.json", FileKey{"ff", 1}});
  });
  add("no restored components, no pack", [](CompletedPlan&, StoredRemoteModpack& t) { t.component_pack.reset(); });
  return out;
}

TEST(PlanHashTest, EveryPartCountsAndNothingElse) {
  std::set<std::string> seen;
  const std::vector<Variant> all = variants();
  for (const Variant& v : all) {
    const std::string hash = compute_plan_hash(v.plan, v.target);
    EXPECT_EQ(hash, compute_plan_hash(v.plan, v.target)) << v.name;
    EXPECT_EQ(hash.size(), 40U);
    // Compared through string_view because == on two const char pointers would compare addresses,
    // not text.
    if (std::string_view(v.name) != "no restored components, no pack") {
      // insert answers false when an earlier variant gave the same hash, so this one check covers
      // every pair of variants, not only each against the sample.
      EXPECT_TRUE(seen.insert(hash).second) << v.name;
    }
  }
  // Without restored components the pack has no part; nor do the texts kept beside the plan.
  EXPECT_EQ(compute_plan_hash(all.back().plan, all.back().target), compute_plan_hash(all[0].plan, all[0].target));
  CompletedPlan extra = sample_plan();
  extra.texts_to_write["options.txt"] = "x\n";
  extra.conflict_texts["config/c.txt"] = {"a", "b", "c"};
  // stored_ignores is a member apart from ignores: a changed region in ignores alters the hash,
  // while this one must not.
  extra.stored_ignores.added = {"other"};
  EXPECT_EQ(compute_plan_hash(extra, sample_target()), compute_plan_hash(sample_plan(), sample_target()));
}

// Writes one variant as the JSON object the script reads. Paths, versions and lists go through
// encode_compact and arrive escaped; digests, numbers and fixed words are joined as they are, so a
// sha1 in the samples must hold nothing that needs escaping.
std::string case_json(const Variant& v) {
  std::string out = "{\"versionId\":" + codec::encode_compact(v.target.version_id).value();
  // The target in its own neutral form: the script rebuilds the content hash from it.
  out += ",\"target\":{\"loader\":{\"type\":\"" + std::string(mod_loader_type_fmt(v.target.loader.type)) +
         "\",\"version\":" + codec::encode_compact(v.target.loader.version).value() + "}";
  // An absent component list is sent as null and not as [], so the script can tell the two apart.
  out += ",\"components\":" + (v.target.components ? codec::encode_compact(*v.target.components).value() : "null");
  out += ",\"files\":[";
  for (std::size_t i = 0; i < v.target.files.size(); ++i) {
    const StoredRemoteFile& f = v.target.files[i];
    out += (i > 0 ? ",{\"path\":" : "{\"path\":") + codec::encode_compact(f.path).value() + ",\"sha1\":\"" +
           f.key.sha1 + "\",\"size\":" + std::to_string(f.key.size) + ",\"disabled\":" +
           (f.disabled ? "true" : "false") + ",\"once\":" + (f.once ? "true" : "false") + "}";
  }
  out += "],\"rules\":[";
  for (std::size_t i = 0; i < v.target.rules.size(); ++i) {
    const RemoteRule& r = v.target.rules[i];
    // Two-way choices: a kind other than Dir is sent as file and a state other than Ignore as
    // delete. A further enumerator would need its own branch here, or the script would hash the
    // wrong word.
    out += (i > 0 ? ",{\"path\":" : "{\"path\":") + codec::encode_compact(r.path).value() + ",\"kind\":\"" +
           (r.kind == RuleKind::Dir ? "dir" : "file") + "\",\"state\":\"" +
           (r.state == RuleState::Ignore ? "ignore" : "delete") + "\"}";
  }
  out += "]}";
  out += ",\"changes\":" + codec::encode_compact(v.plan.changes).value();
  out += ",\"conflicts\":" + codec::encode_compact(v.plan.conflicts).value();
  out += ",\"autoMerged\":" + codec::encode_compact(v.plan.auto_merged).value();
  out += ",\"alreadyCurrent\":" + codec::encode_compact(v.plan.already_current).value();
  out += ",\"baselineFiles\":" + codec::encode_compact(v.plan.baseline_files).value();
  out += ",\"ignores\":" + ignores_compact_json(v.plan.ignores).value();
  out += ",\"componentFingerprint\":";
  // The fingerprint is sent only when components are restored and a pack exists; in the other
  // cases the script gets null. This mirrors the rule the sensitivity test checks with its last
  // variant.
  out += v.plan.restore_components && v.target.component_pack
             ? "\"" + component_pack_fingerprint(*v.target.component_pack) + "\""
             : std::string("null");
  return out + "}";
}

TEST(PlanHashTest, RecomputedFromTheByteLayout) {
  // The content hash is computed from the target by the script as well.
  if (test::command_output("python3 -c 'print(1)'") != "1\n") GTEST_SKIP() << "python3 is not available";
  const test::TempDir dir;
  const std::vector<Variant> all = variants();
  std::string cases = "[";
  for (std::size_t i = 0; i < all.size(); ++i) cases += (i > 0 ? "," : "") + case_json(all[i]);
  cases += "]";
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before python3 opens it. Giving it a name would leave the text possibly unwritten
  // when the script runs.
  std::ofstream(dir.path() / "cases.json", std::ios::binary) << cases;
  const std::string printed =
      test::command_output("python3 '" + (test::peers_folder() / "plan_hash.py").string() + "' '" +
                           (dir.path() / "cases.json").string() + "'");
  const auto answer = json::parse(printed);
  ASSERT_TRUE(answer.has_value()) << printed;
  // Checked with ASSERT before the loop, because a shorter answer would make the indexing below
  // run past its end.
  ASSERT_EQ(answer->as_array().size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(answer->as_array()[i].as_string(), compute_plan_hash(all[i].plan, all[i].target)) << all[i].name;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
