// The default publish selection, its ghosts, rules and included files, and the selection checks.

#include "instance/modpack_update/changes/publish_defaults.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// Flattens the file list into one string, in list order, so a single comparison covers spelling,
// order and both flags. A disabled file in conflict would read "path off conflict;".
std::string files_text(const PublishDefaults& d) {
  std::string out;
  for (const PublishTreeFile& f : d.files) {
    out += f.path + (f.disabled ? " off" : "") + (f.conflict ? " conflict" : "") + ";";
  }
  return out;
}

// A directory ghost gets a trailing slash, so {"saves", Dir} reads "saves/;" and a ghost of the
// wrong kind fails the comparison.
std::string ghosts_text(const PublishDefaults& d) {
  std::string out;
  for (const PublishTreeGhost& g : d.ghosts) out += g.path + (g.kind == RuleKind::Dir ? "/" : "") + ";";
  return out;
}

// Builds files with an empty digest, size 0 and both flags false, so these tests depend on paths
// and rules alone. A test that needs a flag sets it on the returned object.
PreviousRelease previous(std::vector<std::string> files, std::vector<RemoteRule> rules = {}) {
  PreviousRelease release;
  for (std::string& path : files) release.files.push_back({std::move(path), "", 0, false, false});
  release.rules = std::move(rules);
  return release;
}

TEST(PublishDefaultsTest, FoldingTheFileList) {
  struct Case {
    std::vector<std::string> scanned;
    std::string expected;
  };
  // An enabled and a disabled copy of one jar fold into one entry in either scan order, and the
  // conflict flag records that both were there. The suffix matches in any letter case and the rest
  // of the name keeps its spelling, so "mods/B.jar.DISABLED" becomes "mods/B.jar off". A disabled
  // config file and a bare ".disabled" give no entry at all.
  const Case cases[] = {
      {{"mods/a.jar", "mods/a.jar.disabled"}, "mods/a.jar conflict;"},
      {{"mods/a.jar.disabled", "mods/a.jar"}, "mods/a.jar conflict;"},
      {{"mods/B.jar.DISABLED"}, "mods/B.jar off;"},
      {{"config/x.cfg.disabled", ".disabled", "a.txt"}, "a.txt;"},
      {{"Mods/A.jar", "mods/a.jar"}, "mods/a.jar conflict;"},
      // Full Unicode lower-casing: "Ä" and "ä" fold together.
      {{"config/Ä.txt", "config/ä.txt"}, "config/ä.txt conflict;"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_text(publish_default_files(c.scanned, std::nullopt, {})), c.expected) << c.expected;
  }
}

TEST(PublishDefaultsTest, Ghosts) {
  struct Case {
    const char* name;
    std::vector<std::string> scanned;
    PreviousRelease release;
    std::string expected;
  };
  // A ghost stands for a previous path or directory rule with nothing on disk to match it. The
  // topmost missing path speaks for what lies below it, so "a" and "a/b" give just "a;". Paths
  // compare without regard to letter case and the first spelling stays, so "x" and "X" give "x;".
  // A file that is now a folder, or that lay below what is now a file, leaves no ghost.
  const Case cases[] = {
      {"empty list: every previous path", {}, previous({"a.txt", "b/c.txt"}, {{"saves", RuleKind::Dir}}),
       "a.txt;b/c.txt;saves/;"},
      {"dir rule without files", {"config/a.cfg"}, previous({}, {{"saves", RuleKind::Dir}}), "saves/;"},
      {"dir rule with files", {"saves/w/level.dat"}, previous({}, {{"saves", RuleKind::Dir}}), ""},
      {"below a file ghost", {}, previous({"a", "a/b"}), "a;"},
      {"case and duplicates", {"Config/A.cfg"}, previous({"config/a.cfg", "x", "X"}), "x;"},
      {"file ghost that is a present folder", {"d/e.txt"}, previous({"d"}), ""},
      {"below a present file", {"f"}, previous({"f/g"}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ghosts_text(publish_default_files(c.scanned, c.release, {})), c.expected) << c.name;
  }
}

TEST(PublishDefaultsTest, CandidateRulesThatTouchThePreviousReleaseAreNotAdded) {
  const PreviousRelease release = previous({"saves/x.dat"}, {{"Logs", RuleKind::File}, {"config", RuleKind::Dir, RuleState::Delete}});
  // Three candidates touch the previous release and drop out: "saves" holds the shipped
  // "saves/x.dat", "logs" equals the rule "Logs" despite its case and kind, and "config/sub" lies
  // below the rule "config". "options.txt" stays, since being on disk now does not count as being
  // in the previous release.
  const std::vector<CandidateRule> candidates = {
      {"saves", RuleKind::Dir},  {"logs", RuleKind::Dir}, {"config/sub", RuleKind::Dir},
      {"screenshots", RuleKind::Dir}, {"options.txt", RuleKind::File}};
  const PublishDefaults d = publish_default_files({"options.txt"}, release, candidates);
  std::string rules;
  // The "!" marks a rule whose state is not Ignore. It shows that "config" keeps its Delete state
  // and that the added candidates, listed after the previous rules, start out as Ignore.
  for (const RemoteRule& r : d.rules) rules += r.path + (r.state == RuleState::Ignore ? "" : "!") + ";";
  EXPECT_EQ(rules, "Logs;config!;screenshots;options.txt;");
  // Without a previous release every candidate is proposed.
  EXPECT_EQ(publish_default_files({}, std::nullopt, candidates).rules.size(), candidates.size());
}

TEST(PublishDefaultsTest, IncludedOnceAndTheSelectionTest) {
  // Both config files were shipped although the "config" rule ignores their folder. Only
  // "config/a.cfg" counts as included, because "config/b.cfg" also has an ignore rule of its own.
  PreviousRelease release = previous({"config/a.cfg", "config/b.cfg", "options.txt", "mods/m.jar"},
                                     {{"config", RuleKind::Dir, RuleState::Ignore},
                                      {"config/b.cfg", RuleKind::File, RuleState::Ignore}});
  // Index 2 is "options.txt" in the list above, so reordering that list moves the flag to another
  // file.
  release.files[2].once = true;
  const PublishDefaults d = publish_default_files(
      {"Config/A.cfg", "config/b.cfg", "config/new.cfg", "options.txt", "mods/m.jar"}, release, {});
  // The scan found "Config/A.cfg", yet the entry carries the previous release's spelling.
  EXPECT_EQ(d.included, std::vector<std::string>{"config/a.cfg"});
  EXPECT_EQ(d.once, std::vector<std::string>{"options.txt"});
  // An included path is selected in any letter case. "config/new.cfg" was never shipped, so the
  // directory rule keeps it out, while paths that no rule covers are selected.
  const std::pair<std::string, bool> selected[] = {
      {"config/A.CFG", true}, {"config/b.cfg", false}, {"config/new.cfg", false},
      {"options.txt", true},  {"mods/m.jar", true},
  };
  for (const auto& [path, expected] : selected) EXPECT_EQ(is_default_selected(d, path), expected) << path;
  // The check does not ask whether the path was scanned: with no rules, even an unknown path is
  // selected.
  EXPECT_TRUE(is_default_selected(publish_default_files({"x"}, std::nullopt, {}), "anything"));
}

TEST(PublishDefaultsTest, DirRuleLookup) {
  const std::vector<RemoteRule> rules = {{"config", RuleKind::Dir},
                                         {"config/sub", RuleKind::Dir, RuleState::Delete},
                                         {"config/sub/a.txt", RuleKind::File},
                                         {"CONFIG/SUB", RuleKind::Dir, RuleState::Ignore}};
  struct Case {
    std::string path;
    const RemoteRule* expected;
  };
  // The longest matching directory wins. For "config/sub/a.txt", rule 0 matches 6 characters and
  // rules 1 and 3 match 10, while rule 2 is passed over as a file rule even though it names the
  // exact path. A match must end at a slash, which excludes "configx", and a directory does not
  // cover itself.
  const Case cases[] = {
      {"config/sub/a.txt", &rules[3]},  // equally long: the later one
      {"config/x.txt", &rules[0]},
      {"configx/a.txt", nullptr},
      {"config", nullptr},
  };
  // Compares addresses, not contents: the lookup returns a pointer into the given vector, so the
  // result is good only while that vector lives and is not reallocated.
  for (const Case& c : cases) EXPECT_EQ(dir_rule_for_path(rules, c.path), c.expected) << c.path;
}

TEST(PublishDefaultsTest, SelectionChecks) {
  // The reserved names are refused in any letter case, but only at the top level, so
  // "config/olvexcfg.json" may be published. The ".olvex-update" folder is refused both by itself
  // and with what lies in it.
  const std::pair<std::string, bool> paths[] = {
      {"OlvexCfg.json", false},      {".Olvex-Update/journal.json", false}, {".olvex-update", false},
      {"mods/x.jar.disabled", false}, {"config/olvexcfg.json", true},      {"mods/x.jar", true},
  };
  for (const auto& [path, expected] : paths) EXPECT_EQ(is_publishable_path(path, "1.20.1"), expected) << path;

  // The refused entry sits in the middle to show that the publishable ones close up and keep their
  // order.
  const SplitSelection split = split_publish_selection({{"mods/a.jar"}, {"olvexcfg.json"}, {"b.txt"}}, "1.20.1");
  ASSERT_EQ(split.publishable.size(), 2u);
  EXPECT_EQ(split.publishable[1].path, "b.txt");
  EXPECT_EQ(split.refused, std::vector<std::string>{"olvexcfg.json"});

  // Paths that differ only in case are duplicates, and the message names the later spelling. An
  // empty selection passes.
  const auto duplicate = check_duplicate_selection({{"A.txt"}, {"b"}, {"a.TXT"}});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "a.TXT 被重复选择");
  EXPECT_TRUE(check_duplicate_selection({}));

  // The kind text must match exactly: "Dir" gives no rule.
  EXPECT_EQ(candidate_rule_from_entry("saves", "dir"), (CandidateRule{"saves", RuleKind::Dir}));
  EXPECT_EQ(candidate_rule_from_entry("a", "file"), (CandidateRule{"a", RuleKind::File}));
  EXPECT_FALSE(candidate_rule_from_entry("a", "Dir"));
}

TEST(PublishDefaultsTest, TextBaseEntry) {
  const std::string sha = "a9993e364706816aba3e25717850c26c9cd0d89d";
  const std::vector<PublishedEntry> entries = {
      {"config/big.toml", sha, 3}, {"Config/A.txt", "A9993E364706816ABA3E25717850C26C9CD0D89D", 3},
      {"mods/a.jar", sha, 3}};
  // The answer is an index into the entries. Path and digest both match across letter case, and
  // the given size of 10 need not equal the entry's 3.
  EXPECT_EQ(find_text_base_entry("config/a.txt", sha, true, 10, entries), 1u);
  // The limit is 2 * 1024 * 1024 = 2,097,152 bytes and is inclusive, so one byte more finds
  // nothing.
  EXPECT_FALSE(find_text_base_entry("config/big.toml", sha, true, 2'097'153, entries));
  EXPECT_EQ(find_text_base_entry("config/big.toml", sha, true, 2'097'152, entries), 0u);
  // The entry matches in path and digest, so it is the file type that rules it out.
  EXPECT_FALSE(find_text_base_entry("mods/a.jar", sha, true, 3, entries));
  EXPECT_FALSE(find_text_base_entry("config/a.txt", sha, false, 3, entries));
  EXPECT_FALSE(find_text_base_entry("config/a.txt", sha, true, 3, {}));
  EXPECT_EQ(new_release_file("a", sha, 3, true), (PreviousFile{"a", sha, 3, true, false}));
}

TEST(PublishDefaultsTest, TreeRecordsAsCompactJson) {
  PublishTreeChange change;
  change.path = "options.txt";
  change.kind = ChangeClass::OnceChanged;
  change.local_size = 7;
  change.previous_version_id = "v1";
  // Compares the exact text, which pins the key order too. Unset optional fields are written as
  // null, not left out.
  EXPECT_EQ(codec::encode_compact(change).value(),
            R"({"path":"options.txt","kind":"onceChanged","previousSha1":null,"previousSize":null,"localSize":7,)"
            R"("localIgnored":false,"previousVersionId":"v1","previousProjectId":null})");
  EXPECT_EQ(codec::encode_compact(PublishTreeFile{"mods/a.jar", true, false}).value(),
            R"({"path":"mods/a.jar","disabled":true,"conflict":false})");
  EXPECT_EQ(codec::encode_compact(PublishTreeGhost{"saves", RuleKind::Dir}).value(), R"({"path":"saves","kind":"dir"})");
  EXPECT_EQ(codec::encode_compact(new_release_file("a", "s", 1, false)).value(),
            R"({"path":"a","sha1":"s","size":1,"disabled":false,"once":false})");
}

TEST(PublishDefaultsTest, PreviousReleaseReading) {
  const auto read = [](const char* text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return previous_release_from_value(*value);
  };
  // The unknown key "other" is ignored, and fields that are absent take their defaults.
  auto one = read(R"({"files":[{"path":"a"}],"other":1})");
  ASSERT_TRUE(one) << one.error().to_string();
  EXPECT_EQ(*one, (PreviousRelease{{{"a", "", 0, false, false}}, {}, false, std::nullopt, std::nullopt}));
  // In turn: an array in place of the object, a number for a flag, a number for an id, an object
  // for the file list, a repeated key, and a file without a path.
  const char* refused[] = {
      R"([[],[],false,null,null])", R"({"rulesManifest":1})", R"({"versionId":3})", R"({"files":{}})",
      R"({"files":[],"files":[]})", R"({"files":[{"sha1":"x"}]})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(previous_release_from_text(text)) << text;
    // A parsed value keeps one of two equal keys: only the text can tell.
    if (std::string_view(text) != R"({"files":[],"files":[]})") {
      EXPECT_FALSE(read(text)) << text;
    }
  }
  EXPECT_TRUE(previous_release_from_text(R"(  {"files":[{"path":"a"}]})"));
  // A null id is accepted like an absent one, whereas the number above is refused.
  auto ids = read(R"({"versionId":null,"projectId":"p","rulesManifest":true})");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->project_id, "p");
  EXPECT_TRUE(ids->rules_manifest);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
