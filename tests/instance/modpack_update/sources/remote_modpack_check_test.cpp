// The structural checks of a remote modpack as tables: the file paths, the rule paths, the
// disabled and once marks against the manifest's flags, the rule count and the collisions in
// any letter case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/sources/remote_modpack_check.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

// The one code shared by the structural refusals. Refusals from the entry-path check carry their
// own text instead, so the tables also show which check answered.
constexpr const char* kInvalid = "MODPACK_UPDATE_REMOTE_INVALID";

// Key and source keep their defaults; the rows that expect "ok" show that the check does not
// object to that.
StoredRemoteFile file(std::string path, bool disabled = false, bool once = false) {
  StoredRemoteFile out;
  out.path = std::move(path);
  out.disabled = disabled;
  out.once = once;
  return out;
}

RemoteRule rule(std::string path, RuleKind kind = RuleKind::File) {
  RemoteRule out;
  out.path = std::move(path);
  out.kind = kind;
  return out;
}

// Folds the result into one string so that tables can compare it. The fixed name "My Instance" is
// what makes "My Instance.jar" a refused path in the tests below.
std::string verdict(const StoredRemoteModpack& remote) {
  auto checked = check_remote_modpack(remote, "My Instance");
  return checked ? "ok" : checked.error().message;
}

TEST(RemoteModpackCheckTest, FilePaths) {
  struct Case {
    std::vector<StoredRemoteFile> files;
    // Sets both flags together, so the table shows that marks are refused without them but not
    // which flag admits which mark.
    bool channel = false;  // rules manifest and authoritative disabled marks
    std::string expected;
  };
  // The .olvex-update folder is refused in any letter case but as a whole name, so .olvex-updater
  // passes. olvexcfg.json is refused at the top and allowed in config/. A disabled mark needs a
  // path under mods/, again in any case: Mods/a.jar passes, config/a.jar does not. A name that
  // already ends in .disabled is refused with or without the mark.
  const std::vector<Case> cases = {
      {{file("mods/a.jar"), file("config/b.toml")}, false, "ok"},
      {{file("mods/a.jar"), file("MODS/A.JAR")}, false, kInvalid},
      {{file(".olvex-update/remote/x.json")}, false, kInvalid},
      {{file(".OLVEX-UPDATE/x")}, false, kInvalid},
      {{file(".olvex-update")}, false, kInvalid},
      {{file(".olvex-updater/x")}, false, "ok"},
      {{file("olvexcfg.json")}, false, kInvalid},
      {{file("My Instance.jar")}, false, kInvalid},
      {{file("config/olvexcfg.json")}, false, "ok"},
      {{file("mods/a.jar.disabled")}, true, kInvalid},
      {{file("mods/a.jar.DISABLED", true)}, true, kInvalid},
      {{file("mods/a.jar", true)}, true, "ok"},
      {{file("Mods/a.jar", true)}, true, "ok"},
      {{file("mods/a.jar", true)}, false, kInvalid},
      {{file("config/a.jar", true)}, true, kInvalid},
      {{file("options.txt", false, true)}, true, "ok"},
      {{file("options.txt", false, true)}, false, kInvalid},
      // The entry-path check answers its own text.
      {{file("../escape.jar")}, false, "MultiMC: unsafe relative path: ../escape.jar"},
      {{file("mods/CON.jar")}, false, "MultiMC: unsafe relative path: mods/CON.jar"},
  };
  for (const Case& c : cases) {
    StoredRemoteModpack remote;
    remote.files = c.files;
    remote.rules_manifest = c.channel;
    remote.disabled_authoritative = c.channel;
    EXPECT_EQ(verdict(remote), c.expected) << c.files.front().path;
  }
}

TEST(RemoteModpackCheckTest, RulePaths) {
  struct Case {
    RemoteRule rule;
    std::string expected;
  };
  // Parent steps are refused with either separator. A "." is accepted inside a path but not at its
  // start. A folder rule may share its path with the file mods/a.jar, while a file rule may not,
  // even in other letter case.
  const std::vector<Case> cases = {
      {rule("config/a.toml"), "ok"},
      {rule("config", RuleKind::Dir), "ok"},
      {rule("config/./a.toml"), "ok"},
      {rule("CON"), "ok"},  // rules may name what files may not
      {rule("mods/a.jar", RuleKind::Dir), "ok"},
      {rule("MODS/A.JAR"), kInvalid},  // the same path as a file
      {rule(""), kInvalid},
      {rule("/config"), kInvalid},
      {rule("\\config"), kInvalid},
      {rule("C:/config"), kInvalid},
      {rule("config/../x"), kInvalid},
      {rule("config\\..\\x"), kInvalid},
      {rule("./config"), kInvalid},
      {rule("config//a"), kInvalid},
      {rule("config/"), kInvalid},
      {rule(".olvex-update"), kInvalid},
      {rule(".Olvex-Update/remote", RuleKind::Dir), kInvalid},
      {rule("patches", RuleKind::Dir), kInvalid},
      {rule("Libraries/x.jar"), kInvalid},
      {rule("mods/x.jar.disabled"), kInvalid},
      {rule("olvexcfg.json"), kInvalid},
  };
  for (const Case& c : cases) {
    StoredRemoteModpack remote;
    remote.files = {file("mods/a.jar")};
    remote.rules = {c.rule};
    // Without this flag a remote with rules is refused whatever their paths are, and the "ok" rows
    // could not pass.
    remote.rules_manifest = true;
    EXPECT_EQ(verdict(remote), c.expected) << c.rule.path;
  }
}

TEST(RemoteModpackCheckTest, RuleCountAndCollisions) {
  StoredRemoteModpack remote;
  // 2000 is the largest accepted count. The same rules are first refused with the flag off and
  // then accepted with it on, so the flag alone decides; one more rule, the 2001st, is refused
  // again.
  for (int i = 0; i < 2000; ++i) remote.rules.push_back(rule("config/r" + std::to_string(i)));
  EXPECT_EQ(verdict(remote), kInvalid) << "rules without a rules manifest";
  remote.rules_manifest = true;
  EXPECT_EQ(verdict(remote), "ok");
  remote.rules.push_back(rule("config/one-more"));
  EXPECT_EQ(verdict(remote), kInvalid);

  // Replaces the long list, so the count cannot be the reason. Two rules collide when their paths
  // differ just in letter case, even if one names a file and the other a folder.
  remote.rules = {rule("config/a"), rule("Config/A", RuleKind::Dir)};
  EXPECT_EQ(verdict(remote), kInvalid);
}

TEST(RemoteModpackCheckTest, ComponentFilesStayInTheirFolders) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The folder names are matched in exact case here, so Patches/ is refused. The path that starts
  // in patches/ and climbs out gets the entry-path text, not the shared code.
  const std::vector<Case> cases = {
      {"patches/net.minecraft.json", "ok"},
      {"libraries/a.jar", "ok"},
      {"mods/a.jar", kInvalid},
      {"Patches/a.json", kInvalid},
      {"patches/../mods/a.jar", "MultiMC: unsafe relative path: patches/../mods/a.jar"},
  };
  for (const Case& c : cases) {
    StoredRemoteModpack remote;
    // The ordinary file list stays empty, so each verdict comes from the component file.
    remote.component_pack = StoredComponentPack{};
    remote.component_pack->files = {file(c.path)};
    EXPECT_EQ(verdict(remote), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
