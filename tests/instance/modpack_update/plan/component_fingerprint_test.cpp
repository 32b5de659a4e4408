// The component pack fingerprint over known bytes, what does and does not take part, and the
// verdicts that compare a release's components with the baseline's.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

// Pins component_pack_fingerprint to literal digests, then tests the two decisions built on it,
// component_pack_changed and components_changed. Small builders turn JSON text and lists into
// packs, baselines and release targets. Literal digests catch a change to the hashed bytes
// themselves, while comparisons between two packs show which inputs count and which do not. The
// verdict table computes its fingerprint from the pack under test, so it does not depend on those
// literals.
StoredComponentPack pack(const char* mmc_pack) {
  StoredComponentPack out;
  out.mmc_pack = codec::SortedValue{json::parse(mmc_pack).value()};
  return out;
}

StoredRemoteFile file(std::string path, std::string sha1) {
  StoredRemoteFile f;
  f.path = std::move(path);
  f.key.sha1 = std::move(sha1);
  return f;
}

// The components are given out of uid order, and net.minecraft has just a cachedVersion. The
// object without a uid and the bare 7 add nothing to the hashed bytes, and neither does
// cachedName.
TEST(ComponentFingerprintTest, ComponentsAreSortedAndCachedVersionsStandIn) {
  // "olvex-components/1\n" then net.minecraft 1.20.1 and org.quiltmc.quilt-loader 0.26.0.
  EXPECT_EQ(component_pack_fingerprint(pack(R"({"components":[
                {"uid":"org.quiltmc.quilt-loader","version":"0.26.0","cachedName":"Quilt"},
                {"uid":"net.minecraft","cachedVersion":"1.20.1"},
                {"version":"no uid"}, 7]})")),
            "1ecde9642d1f0a716ac74ab13cf159d63d14f71a");
}

TEST(ComponentFingerprintTest, FilesAndOverriddenJavaArgumentsTakePart) {
  StoredComponentPack with_files = pack(R"({"components":[{"uid":"a","version":7}]})");
  // The files are listed against path order and one digest is in capitals, so the literal below
  // also depends on how both are normalised.
  with_files.files = {file("b.txt", "0000000000000000000000000000000000000001"),
                      file("a.txt", "ABCDEF0000000000000000000000000000000000")};
  with_files.instance_cfg = {{"OverrideJavaArgs", "TrUe"}, {"JvmArgs", "-Xmx2G"}, {"Other", "x"}};
  EXPECT_EQ(component_pack_fingerprint(with_files), "713a5cb2a2405bd6a2c6557e125d443ad717a479");

  // Copying the pack keeps components and files equal, so a difference in the fingerprint can only
  // come from the instance_cfg edits that follow.
  StoredComponentPack plain = with_files;
  // The value is not trimmed: with a leading space it no longer counts the same as "TrUe", whose
  // letter case is ignored.
  plain.instance_cfg["OverrideJavaArgs"] = " true";
  EXPECT_NE(component_pack_fingerprint(plain), component_pack_fingerprint(with_files));
  // With the override off, JvmArgs must not matter, so changing -Xmx2G to -Xmx8G leaves the
  // fingerprint alone.
  plain.instance_cfg["OverrideJavaArgs"] = "false";
  StoredComponentPack other_args = plain;
  other_args.instance_cfg["JvmArgs"] = "-Xmx8G";
  EXPECT_EQ(component_pack_fingerprint(plain), component_pack_fingerprint(other_args));
  // An mmcPack that is an array and one whose "components" is an object both count as having no
  // components, and neither is an error.
  EXPECT_EQ(component_pack_fingerprint(pack("[]")), component_pack_fingerprint(pack(R"({"components":{}})")));
}

TEST(ComponentFingerprintTest, KnownDigests) {
  struct Case {
    const char* name;
    StoredComponentPack pack;
    const char* expected;
  };
  StoredComponentPack empty;  // mmcPack null: the header alone
  // Two gaps at once: the component has neither a version nor a cachedVersion, and the override is
  // switched on without any JvmArgs to go with it. Both must still give a stable digest.
  StoredComponentPack capital_true = pack(R"({"components":[{"uid":"x","version":null}]})");
  capital_true.instance_cfg = {{"OverrideJavaArgs", "TRUE"}};
  // A version that is present but null is treated like a missing one, so cachedVersion 1.2 is
  // used.
  StoredComponentPack yes = pack(R"({"components":[{"uid":"x","version":null,"cachedVersion":"1.2"}]})");
  // "yes" does not switch the override on, so the -Xmx1G beside it stays out of the digest.
  yes.instance_cfg = {{"OverrideJavaArgs", "yes"}, {"JvmArgs", "-Xmx1G"}};
  const std::vector<Case> cases = {
      {"empty pack", empty, "0e6fe6e930200a007d60ef351e701d026abc46b5"},
      {"no version at all, TRUE without JvmArgs", capital_true, "c6129d07881eceda95bb18fd4754e78ecfa7bb21"},
      {"null version falls to cachedVersion, yes adds nothing", yes, "598a365912203709c0dd2b890b66ac43c5790c0d"},
  };
  for (const Case& c : cases) EXPECT_EQ(component_pack_fingerprint(c.pack), c.expected) << c.name;
}

// Both packs hold the same three components and two files in different order, and the digest of y
// differs only in letter case. The two entries for a, versions 2 and 10, appear in opposite order,
// so sorting by uid alone with ties left in input order would not make the packs equal.
TEST(ComponentFingerprintTest, OrderAndDigestCaseDoNotCount) {
  StoredComponentPack a = pack(R"({"components":[{"uid":"b","version":"1"},{"uid":"a","version":"2"},
                                                  {"uid":"a","version":"10"}]})");
  a.files = {file("z", "ab00000000000000000000000000000000000000"),
             file("y", "cd00000000000000000000000000000000000000")};
  StoredComponentPack b = pack(R"({"components":[{"uid":"a","version":"10"},{"uid":"b","version":"1"},
                                                  {"uid":"a","version":"2"}]})");
  b.files = {file("y", "CD00000000000000000000000000000000000000"),
             file("z", "ab00000000000000000000000000000000000000")};
  EXPECT_EQ(component_pack_fingerprint(a), component_pack_fingerprint(b));
  // Duplicates are kept.
  StoredComponentPack c = pack(R"({"components":[{"uid":"b","version":"1"},{"uid":"a","version":"2"}]})");
  // Sharing the files leaves the missing second entry for a (version 10) as the only difference,
  // which shows that a repeated uid is not collapsed.
  c.files = a.files;
  EXPECT_NE(component_pack_fingerprint(a), component_pack_fingerprint(c));
}

// The default loader equals the one in target(), so a row sees a loader change only when it passes
// its own loader. A null components pointer leaves the recorded list unset, which is not the same
// as a list that cannot be read.
ModpackBaseline baseline(const char* components, std::optional<std::string> fingerprint,
                         BaselineLoader loader = {ModLoaderType::Fabric, "0.15.0"}) {
  ModpackBaseline out;
  if (components != nullptr) out.components = codec::SortedValue{json::parse(components).value()};
  out.component_fingerprint = std::move(fingerprint);
  out.loader = std::move(loader);
  return out;
}

// An unset component list and an unset pack are separate conditions, and the verdict depends on
// both.
StoredRemoteModpack target(std::optional<std::vector<ComponentRef>> components, std::optional<StoredComponentPack> cp,
                           BaselineLoader loader = {ModLoaderType::Fabric, "0.15.0"}) {
  StoredRemoteModpack out;
  out.components = std::move(components);
  out.component_pack = std::move(cp);
  out.loader = std::move(loader);
  return out;
}

// The rows follow a chain of decisions. A release without a list gives Same. Force together with a
// pack gives Restore. A recorded list that is missing or unreadable gives Reinstall. Without a
// pack the two lists are compared. With a pack, a differing net.minecraft version gives Reinstall,
// and otherwise a changed pack or loader gives Restore.
TEST(ComponentVerdictTest, PackChangedAndVerdicts) {
  const StoredComponentPack cp = pack(R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  const std::string fp = component_pack_fingerprint(cp);
  std::string upper_fp = fp;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF. Recorded fingerprints are compared exactly, so the capitals count as a change,
  // unlike capitals in a file's digest.
  for (char& ch : upper_fp) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Recorded with net.minecraft first. The comparison sorts the recorded side by uid, so it
  // matches list_1201, where net.fabricmc.fabric-loader comes first.
  const char* game_1201 = R"([{"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.fabricmc.fabric-loader","version":"0.15.0"}])";
  const std::vector<ComponentRef> list_1201 = {{"net.fabricmc.fabric-loader", "0.15.0"}, {"net.minecraft", "1.20.1"}};
  const std::vector<ComponentRef> list_1202 = {{"net.fabricmc.fabric-loader", "0.15.0"}, {"net.minecraft", "1.20.2"}};
  // Written in the same order as game_1201, yet without a pack it gives Reinstall: the release's
  // list is not sorted before it is compared with the sorted recorded one.
  const std::vector<ComponentRef> list_reordered = {{"net.minecraft", "1.20.1"}, {"net.fabricmc.fabric-loader", "0.15.0"}};
  // Its loader entry says 0.16.0 while the recorded list says 0.15.0. With a pack present that
  // difference in the lists is not consulted, so the row without a game on either side still gives
  // Same.
  const std::vector<ComponentRef> no_game = {{"net.fabricmc.fabric-loader", "0.16.0"}};
  struct Case {
    const char* name;
    ModpackBaseline baseline;
    StoredRemoteModpack target;
    bool force;
    // Kept apart from the verdict because the two can disagree: a release without a list has a
    // changed pack but gives Same, and force gives Restore for an unchanged pack.
    bool pack_changed;
    ComponentVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"no list, even with a changed pack", baseline(game_1201, std::nullopt), target(std::nullopt, cp), false, true,
       ComponentVerdict::Same},
      {"force with a pack restores an unchanged one", baseline(game_1201, fp), target(list_1201, cp), true, false,
       ComponentVerdict::Restore},
      {"force without a pack compares lists", baseline(game_1201, fp), target(list_1201, std::nullopt), true, false,
       ComponentVerdict::Same},
      {"unreadable recorded list", baseline(R"([{"version":"1"}])", fp), target(list_1201, cp), false, false,
       ComponentVerdict::Reinstall},
      {"no recorded list", baseline(nullptr, fp), target(list_1201, std::nullopt), false, false,
       ComponentVerdict::Reinstall},
      {"no pack, equal lists (recorded sorted by uid)", baseline(game_1201, fp), target(list_1201, std::nullopt), false,
       false, ComponentVerdict::Same},
      {"no pack, same components in another order", baseline(game_1201, fp), target(list_reordered, std::nullopt),
       false, false, ComponentVerdict::Reinstall},
      {"pack, game version changed", baseline(game_1201, fp), target(list_1202, cp), false, false,
       ComponentVerdict::Reinstall},
      {"pack, game only on the recorded side", baseline(game_1201, fp), target(no_game, cp), false, false,
       ComponentVerdict::Reinstall},
      {"pack, no game on either side, nothing changed", baseline(R"([["net.fabricmc.fabric-loader","0.15.0"]])", fp),
       target(no_game, cp), false, false, ComponentVerdict::Same},
      {"pack, same fingerprint, other loader version", baseline(game_1201, fp),
       target(list_1201, cp, {ModLoaderType::Fabric, "0.16.0"}), false, true, ComponentVerdict::Restore},
      {"pack, same fingerprint, other loader type", baseline(game_1201, fp),
       target(list_1201, cp, {ModLoaderType::Quilt, "0.15.0"}), false, true, ComponentVerdict::Restore},
      {"pack, recorded fingerprint in capitals", baseline(game_1201, upper_fp), target(list_1201, cp), false, true,
       ComponentVerdict::Restore},
      {"pack, no recorded fingerprint", baseline(game_1201, std::nullopt), target(list_1201, cp), false, true,
       ComponentVerdict::Restore},
      {"pack, everything equal", baseline(game_1201, fp), target(list_reordered, cp), false, false,
       ComponentVerdict::Same},
      {"no pack never counts as changed", baseline(game_1201, std::nullopt), target(list_1201, std::nullopt), false,
       false, ComponentVerdict::Same},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(component_pack_changed(c.baseline, c.target), c.pack_changed) << c.name;
    EXPECT_EQ(components_changed(c.baseline, c.target, c.force), c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
