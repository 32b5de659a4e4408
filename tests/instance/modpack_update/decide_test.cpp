// The ship decision: one row per line of the decision table and per edge case that matters.

#include "instance/modpack_update/decide.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace olvex::instance::modpack_update::testing {
namespace {

// The table test runs decide_ship over hand-built policies and compares the whole outcome: next
// baseline entry, action, disabled flag, shipped key and conflict. The keys are three contents of
// one path: kB is usually what the baseline records, kR what the release ships and kL a local
// edit, so a row reads as a three-way comparison. The small builders fill in what a row does not
// care about. Two further tests check how a baseline entry becomes the standing a policy carries,
// and that a managed path without remote facts stops the process.
const FileKey kB{"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 10};
const FileKey kR{"cccccccccccccccccccccccccccccccccccccccc", 20};
const FileKey kL{"dddddddddddddddddddddddddddddddddddddddd", 30};
const std::string kPath = "mods/a.jar";

using LS = LocalFileState;
using BK = BaselineStanding::Kind;

BaselineStanding managed(FileKey key, bool disabled = false) { return {BK::Managed, key, disabled}; }
// The key is optional because a dormant standing can lack one. Without a key no local content can
// be recognised as untouched, so "dormant without key in the way" ends in the same conflict as a
// path with no baseline at all.
BaselineStanding dormant(std::optional<FileKey> key, bool disabled = false) { return {BK::Dormant, key, disabled}; }
// The flag comes before once here but after it in RemoteFacts. No flag is not the same as false:
// without one, a managed file that is taken keeps the disabled state it had ("whole absent takes"
// ends up disabled), while a path that was dormant or had no baseline becomes enabled.
RemoteFacts remote(FileKey key, std::optional<bool> disabled = std::nullopt, bool once = false) {
  return {key, once, disabled};
}

NextBaseline keep() { return {}; }
NextBaseline drop() { return {NextBaseline::Kind::Drop, {}}; }
// Entries are built on kPath, so a row that expects Set also proves that decide_ship records the
// path it was given.
NextBaseline set(const FileKey& key, bool disabled, BaselineFileState state = BaselineFileState::Managed) {
  return {NextBaseline::Kind::Set, BaselineFile{kPath, key.sha1, key.size, disabled, state}};
}
// Retired files and once files end up dormant, which remembers that the path was dealt with. "once
// absent takes" records kR as dormant, and "once dormant" then leaves the path alone although the
// file is absent, so a once file the player deleted does not come back.
constexpr BaselineFileState kDormant = BaselineFileState::Dormant;

// The flag here belongs to the action, not to the baseline entry, and the two can differ. "whole
// equal leaves" records a disabled entry but expects false here, because nothing on disk has to
// change.
ShipOutcome out(NextBaseline next, ShipAction action, bool disabled = false, std::optional<FileKey> shipped = {},
                std::optional<ConflictKind> conflict = {}) {
  return {std::move(next), action, disabled, std::move(shipped), conflict};
}

struct Row {
  const char* name;
  ShipPolicy policy;
  ShipOutcome expected;
};

// A policy lists, in order: local state, baseline standing, remote facts, whole ignore, given-up
// added file, path rule. Remote facts are empty under Delete, None and Ignore, and present in the
// rows under Managed, where decide_ship requires them.
TEST(DecideShipTest, DecisionTable) {
  using A = ShipAction;
  using C = ConflictKind;
  using R = PathRule;
  // A file is untouched when its local key equals the baseline key. With local kB, baseline kB and
  // release kR the release is taken; with local kL the edit stays and a conflict is reported. The
  // baseline still moves to kR then, so the same release seen again matches "unchanged release,
  // local edit stays" and raises no second conflict. When the plain file and its disabled twin
  // both exist, the plain one counts: both(kB, kL) is judged as kB and taken. A given-up added
  // file turns "unmanaged in the way" into a Take.
  const std::vector<Row> rows = {
      // delete
      {"delete present", {LS::plain(kL), managed(kB), {}, false, false, R::Delete}, out(drop(), A::Delete)},
      {"delete disabled twin", {LS::disabled(kL), {}, {}, false, false, R::Delete}, out(drop(), A::Delete)},
      {"delete absent forgets", {LS::absent(), managed(kB), {}, false, false, R::Delete}, out(drop(), A::Leave)},
      // none
      {"none unmanaged", {LS::plain(kL), {}, {}, false, false, R::None}, out(keep(), A::Leave)},
      {"none dormant stays", {LS::plain(kL), dormant(kB), {}, false, false, R::None}, out(keep(), A::Leave)},
      {"none managed absent", {LS::absent(), managed(kB), {}, false, false, R::None}, out(drop(), A::Leave)},
      {"none managed same", {LS::disabled(kB), managed(kB), {}, false, false, R::None}, out(drop(), A::Delete)},
      {"none managed edited, ignored whole", {LS::plain(kL), managed(kB), {}, true, false, R::None},
       out(drop(), A::Delete)},
      {"none managed edited", {LS::plain(kL), managed(kB), {}, false, false, R::None},
       out(drop(), A::Leave, false, {}, C::ModifiedLocallyRemovedRemotely)},
      // ignore
      {"ignore managed retires", {LS::plain(kL), managed(kB, true), {}, false, false, R::Ignore},
       out(set(kB, true, kDormant), A::Retire)},
      {"ignore unmanaged", {LS::plain(kL), {}, {}, false, false, R::Ignore}, out(keep(), A::Leave)},
      {"ignore dormant", {LS::absent(), dormant(kB), {}, false, false, R::Ignore}, out(keep(), A::Leave)},
      // managed, baseline managed
      {"once managed retires", {LS::plain(kB), managed(kB), remote(kR, {}, true), false, false, R::Managed},
       out(set(kB, false, kDormant), A::Retire)},
      {"whole absent takes", {LS::absent(), managed(kB, true), remote(kR), true, false, R::Managed},
       out(set(kR, true), A::Take, true, kR)},
      {"whole edited takes release flag", {LS::plain(kL), managed(kB), remote(kR, true), true, false, R::Managed},
       out(set(kR, true), A::Take, true, kR)},
      {"whole equal toggles", {LS::plain(kR), managed(kB, true), remote(kR), true, false, R::Managed},
       out(set(kR, true), A::Toggle, true)},
      {"whole equal leaves", {LS::disabled(kR), managed(kB, true), remote(kR), true, false, R::Managed},
       out(set(kR, true), A::Leave)},
      {"absent, unchanged", {LS::absent(), managed(kB), remote(kB), false, false, R::Managed},
       out(set(kB, false), A::Leave)},
      {"absent, changed", {LS::absent(), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave, false, {}, C::DeletedLocallyChangedRemotely)},
      {"unchanged release, local edit stays", {LS::plain(kL), managed(kB), remote(kB), false, false, R::Managed},
       out(set(kB, false), A::Leave)},
      {"player disabled, release keeps enabled",
       {LS::disabled(kB), managed(kB), remote(kB, false), false, false, R::Managed}, out(set(kB, false), A::Leave)},
      {"release newly disables", {LS::plain(kB), managed(kB), remote(kB, true), false, false, R::Managed},
       out(set(kB, true), A::Toggle, true)},
      {"changed, local untouched takes", {LS::plain(kB), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Take, false, kR)},
      {"changed, player disabled keeps it", {LS::disabled(kB), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, true), A::Take, true, kR)},
      {"changed, local already the release", {LS::plain(kR), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave)},
      {"changed, local is release but disabled flag",
       {LS::plain(kR), managed(kB), remote(kR, true), false, false, R::Managed}, out(set(kR, true), A::Toggle, true)},
      {"both edited", {LS::plain(kL), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave, false, {}, C::ModifiedLocallyChangedRemotely)},
      {"both counts as the plain file", {LS::both(kB, kL), managed(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Take, false, kR)},
      // managed, once, baseline absent or dormant
      {"once dormant", {LS::absent(), dormant(kB), remote(kR, {}, true), false, false, R::Managed},
       out(keep(), A::Leave)},
      {"once absent takes", {LS::absent(), {}, remote(kR, true, true), false, false, R::Managed},
       out(set(kR, true, kDormant), A::Take, true, kR)},
      {"once equal", {LS::disabled(kR), {}, remote(kR, {}, true), false, false, R::Managed},
       out(set(kR, true, kDormant), A::Leave)},
      {"once other content", {LS::plain(kL), {}, remote(kR, {}, true), false, false, R::Managed},
       out(set(FileKey{"", 0}, false, kDormant), A::Leave)},
      // managed, baseline absent or dormant
      {"new file", {LS::absent(), {}, remote(kR), false, false, R::Managed}, out(set(kR, false), A::Take, false, kR)},
      {"new file, not authoritative is enabled", {LS::absent(), dormant(std::nullopt, true), remote(kR), false, false,
                                                  R::Managed},
       out(set(kR, false), A::Take, false, kR)},
      {"new file disabled by release", {LS::absent(), {}, remote(kR, true), false, false, R::Managed},
       out(set(kR, true), A::Take, true, kR)},
      {"identical unmanaged adopted", {LS::plain(kR), {}, remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave)},
      {"identical unmanaged toggled", {LS::disabled(kR), dormant(kB, true), remote(kR, false), false, false, R::Managed},
       out(set(kR, false), A::Toggle, false)},
      {"unmanaged in the way", {LS::plain(kL), {}, remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave, false, {}, C::UnmanagedFileInTheWay)},
      {"dormant without key in the way", {LS::plain(kL), dormant(std::nullopt), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave, false, {}, C::UnmanagedFileInTheWay)},
      {"retired untouched taken", {LS::plain(kB), dormant(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Take, false, kR)},
      {"retired edited", {LS::plain(kL), dormant(kB), remote(kR), false, false, R::Managed},
       out(set(kR, false), A::Leave, false, {}, C::Remanage)},
      // given-up added file
      {"given-up added replaced", {LS::disabled(kL), {}, remote(kR), false, true, R::Managed},
       out(set(kR, false), A::Take, false, kR)},
      {"given-up added over retired", {LS::plain(kL), dormant(kL), remote(kR, true), false, true, R::Managed},
       out(set(kR, true), A::Take, true, kR)},
      {"given-up added identical adopted", {LS::plain(kR), {}, remote(kR), false, true, R::Managed},
       out(set(kR, false), A::Leave)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ShipOutcome got = decide_ship(kPath, row.policy);
    EXPECT_EQ(got, row.expected);
    // A second call with the same policy must give the same outcome, so the decision may not
    // depend on state left by an earlier call.
    EXPECT_EQ(decide_ship(kPath, row.policy), got);
  }
}

TEST(DecideShipTest, BaselineStandingOfAnEntry) {
  // No entry gives the default standing, which is what the rows above write as {}.
  EXPECT_EQ(baseline_standing(nullptr), BaselineStanding{});
  const BaselineFile managed_entry{kPath, kB.sha1, kB.size, true, BaselineFileState::Managed};
  EXPECT_EQ(baseline_standing(&managed_entry), managed(kB, true));
  const BaselineFile keyless{kPath, "", 0, false, BaselineFileState::Managed};
  // The recorded state alone does not settle the standing: this entry says Managed but has no
  // usable key, so it stands as dormant.
  EXPECT_EQ(baseline_standing(&keyless), dormant(std::nullopt));
  const BaselineFile dormant_entry{kPath, kB.sha1, kB.size, false, BaselineFileState::Dormant};
  EXPECT_EQ(baseline_standing(&dormant_entry), dormant(kB));
}

TEST(DecideShipDeathTest, ManagedPolicyWithoutRemoteFactsStops) {
  // The death test runs the call in a child process and matches the text against its error output,
  // so changing that message breaks this test.
  EXPECT_DEATH(decide_ship(kPath, ShipPolicy{LS::absent(), {}, std::nullopt, false, false, PathRule::Managed}),
               "a ship policy carries the remote key");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
