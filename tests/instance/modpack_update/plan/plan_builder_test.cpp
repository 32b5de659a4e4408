// The provisional plan built over a real instance folder: text equivalence, given-up edits,
// files under both names, spellings that differ in letter case, delete rules, refusals, and
// plans that do not change between runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "instance/modpack_update/workspace/instance_file_hash.hpp"
#include "instance/modpack_update/plan/plan.hpp"
#include "instance/modpack_update/text/text_class.hpp"
#include "runtime/runtime.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "instance/modpack_update/open_watch.hpp"
#include "instance/modpack_update/test_files.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;
using CK = ChangeKind;

class PlanBuilderTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& relative) const { return root / relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(at(relative).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }
  // The instance installed `bytes` at `path`: the baseline entry, with its base copy kept.
  BaselineFile installed(const std::string& path, const std::string& bytes, bool keep_copy = true) const {
    const FileKey key = key_of(bytes);
    if (keep_copy) write(".olvex-update/base/" + key.sha1, bytes);
    return BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed};
  }
  static StoredRemoteFile shipped(const std::string& path, const std::string& bytes) {
    return StoredRemoteFile{path, key_of(bytes), {}, false, false};
  }
  utils::Result<ProvisionalPlan, std::string> build(const ModpackBaseline& baseline, const StoredRemoteModpack& target,
                                                    PlanBuildHooks hooks = {}) {
    return runtime->block_on(build_update_plan(root, baseline, target, std::move(hooks))).value();
  }
  ProvisionalPlan plan(const ModpackBaseline& baseline, const StoredRemoteModpack& target, PlanBuildHooks hooks = {}) {
    auto built = build(baseline, target, std::move(hooks));
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : ProvisionalPlan{};
  }

  std::unique_ptr<runtime::Runtime> runtime = runtime::Runtime::create().value();
  test::TempDir home{"olvex-plan"};
  fs::path root = home.path();
};

ModpackBaseline baseline_of(std::vector<BaselineFile> files) {
  ModpackBaseline baseline;
  baseline.files = std::move(files);
  return baseline;
}

StoredRemoteModpack release_of(std::vector<StoredRemoteFile> files, std::vector<RemoteRule> rules = {}) {
  StoredRemoteModpack target;
  target.files = std::move(files);
  target.rules = std::move(rules);
  target.rules_manifest = true;
  return target;
}

const FileChange* change_at(const ProvisionalPlan& plan, const std::string& path) {
  for (const FileChange& change : plan.changes)
    if (change.path == path) return &change;
  return nullptr;
}

const std::string kBase = "a=1\nb=2\nc=3\n";
const std::string kNext = "a=1\nb=2\nc=4\n";

// A text re-saved with other line ends is no edit: the release's change is a plain update. Two
// builds over the same disk give the same plan.
TEST_F(PlanBuilderTest, ResavedTextCountsAsUnchangedAndPlansRepeat) {
  const ModpackBaseline baseline = baseline_of({installed("options.txt", kBase), installed("mods/a.jar", "jar")});
  write("options.txt", "\xEF\xBB\xBF" "a=1\r\nb=2\r\nc=3\r\n");
  write("mods/a.jar", "jar");
  const StoredRemoteModpack target = release_of({shipped("options.txt", kNext), shipped("mods/a.jar", "jar")});

  const ProvisionalPlan first = plan(baseline, target);
  EXPECT_TRUE(first.conflicts.empty());
  ASSERT_EQ(first.changes.size(), 1u);
  // The local size is that of the text it counts as.
  EXPECT_EQ(first.changes[0], (FileChange{"options.txt", CK::Update, key_of(kNext), kBase.size(), false}));
  EXPECT_EQ(first.baseline_files.size(), 2u);
  EXPECT_EQ(plan(baseline, target), first);
}

// Edits that lie only in given-up regions stand as the base text; with CRLF kept, the
// reverted text has the base digest but another length, so the file still counts as edited.
TEST_F(PlanBuilderTest, GivenUpRegionsPrepareTheRevertedText) {
  struct Case {
    const char* name;
    std::string local;
    std::string prepared;
    bool conflict;
  };
  const std::vector<Case> cases = {
      {"LF like the base", "a=1\nb=9\nc=3\n", kBase, false},
      {"CRLF kept", "a=1\r\nb=9\r\nc=3\r\n", "a=1\r\nb=2\r\nc=3\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BaselineFile entry = installed("options.txt", kBase);
    write("options.txt", c.local);
    Ignores ignores;
    ignores.files["options.txt"] = IgnoreEntry{entry.sha1, false, {Region{1, 2}}};
    ASSERT_TRUE(write_ignores(root, ignores));

    const ProvisionalPlan built = plan(baseline_of({entry}), release_of({shipped("options.txt", kNext)}));
    ASSERT_TRUE(built.prepared_texts.contains("options.txt"));
    EXPECT_EQ(built.prepared_texts.at("options.txt"), c.prepared);
    EXPECT_EQ(built.stored_ignores, ignores);
    EXPECT_EQ(built.ignores, ignores);
    if (c.conflict) {
      ASSERT_EQ(built.conflicts.size(), 1u);
      EXPECT_EQ(built.conflicts[0].local, (FileKey{entry.sha1, c.prepared.size()}));
      EXPECT_TRUE(built.changes.empty());
    } else {
      EXPECT_TRUE(built.conflicts.empty());
      ASSERT_EQ(built.changes.size(), 1u);
      EXPECT_EQ(built.changes[0], (FileChange{"options.txt", CK::Update, key_of(kNext), c.local.size(), true}));
    }
  }
}

// Unchanged by the release, a file whose only edits were given up is written back.
TEST_F(PlanBuilderTest, GivenUpEditsOfAnUnchangedFileAreRestored) {
  const BaselineFile entry = installed("options.txt", kBase);
  write("options.txt", "a=1\nb=9\nc=3\n");
  Ignores ignores;
  ignores.files["options.txt"] = IgnoreEntry{entry.sha1, false, {Region{1, 2}}};
  ASSERT_TRUE(write_ignores(root, ignores));
  const ProvisionalPlan built = plan(baseline_of({entry}), release_of({shipped("options.txt", kBase)}));
  EXPECT_EQ(built.changes, (std::vector<FileChange>{{"options.txt", CK::Update, key_of(kBase), 12, true}}));
  EXPECT_EQ(built.prepared_paths, (std::set<std::string>{"options.txt"}));
}

// A file under both names is planned only where the release or the baseline leaves no doubt.
TEST_F(PlanBuilderTest, BothVariants) {
  write("mods/x.jar", "one");
  write("mods/x.jar.disabled", "two");
  write("options.txt", "a=1\r\nb=2\r\nc=3\r\n");
  write("options.txt.disabled", "old");
  write("old/y.jar", "y");
  write("old/y.jar.disabled", "y2");
  const ModpackBaseline baseline = baseline_of({installed("mods/x.jar", "one"), installed("options.txt", kBase)});
  const StoredRemoteModpack target =
      release_of({shipped("mods/x.jar", "one"), shipped("options.txt", kBase)},
                 {RemoteRule{"old", RuleKind::Dir, RuleState::Delete}});

  const ProvisionalPlan built = plan(baseline, target);
  EXPECT_EQ(built.both_variants, (std::vector<std::string>{"mods/x.jar"}));
  EXPECT_EQ(change_at(built, "mods/x.jar"), nullptr);
  EXPECT_TRUE(built.conflicts.empty());
  // The text's plain file differs from the base only in its line ends, so it is the plain file.
  EXPECT_EQ(change_at(built, "options.txt"), nullptr);
  const FileChange* deleted = change_at(built, "old/y.jar");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->kind, CK::Delete);
  EXPECT_EQ(built.prunes.at("old/y.jar"), (std::vector<std::string>{"old"}));
}

// On this system a release path that matches a file only when case is ignored is planned under
// the spelling on disk, so the update writes over the player's file instead of beside it.
TEST_F(PlanBuilderTest, SpellingOnDiskWins) {
  write("Config/Options.txt", "mine\n");
  write("Mods/Foo.jar.disabled", "foo");
  write("mods/bar.JAR", "bar");
  const StoredRemoteModpack target = release_of({shipped("config/options.txt", "theirs\n"),
                                                 shipped("mods/foo.jar", "foo"), shipped("mods/Bar.jar", "bar2")});
  const ProvisionalPlan built = plan(ModpackBaseline{}, target);

  ASSERT_EQ(built.conflicts.size(), 2u);
  EXPECT_EQ(built.conflicts[0].path, "Config/Options.txt");
  EXPECT_EQ(built.conflicts[0].kind, ConflictKind::UnmanagedFileInTheWay);
  EXPECT_EQ(built.conflicts[1].path, "mods/bar.JAR");
  EXPECT_TRUE(built.changes.empty());
  std::vector<std::string> recorded;
  for (const BaselineFile& file : built.baseline_files) recorded.push_back(file.path);
  EXPECT_EQ(recorded, (std::vector<std::string>{"Config/Options.txt", "Mods/Foo.jar", "mods/bar.JAR"}));
  EXPECT_TRUE(built.baseline_files[1].disabled);
}

// Many release files in folders spelled otherwise on disk: each is still found under its
// spelling on disk, and each folder is listed once for the whole scan, not once a file.
TEST_F(PlanBuilderTest, CaseFoldedScanListsEachFolderOnce) {
  write("Config/Bench/File-7.dat", "seven");
  write("Config/Bench/file-8.dat.disabled", "eight");
  std::set<std::string> candidates;
  for (int i = 0; i < 100; ++i) candidates.insert("config/bench/file-" + std::to_string(i) + ".dat");
  const FileOpenWatch watch({root, at("Config"), at("Config/Bench")});
  const std::vector<CaseFoldedFind> finds = case_folded_scan_blocking(root, candidates, {});

  ASSERT_EQ(finds.size(), 2u);
  EXPECT_EQ(finds[0].candidate, "config/bench/file-7.dat");
  EXPECT_EQ(finds[0].on_disk, "Config/Bench/File-7.dat");
  EXPECT_EQ(finds[1].on_disk, "Config/Bench/file-8.dat");
  EXPECT_EQ(finds[1].state, LocalFileState::disabled(key_of("eight")));
  EXPECT_EQ(watch.folder_opens(), (std::vector<std::size_t>{1, 1, 1}));
}

// The hashing pass answers for a whole folder the instance lacks at once; every path must still
// get what a lookup of its own would give, and a path that could leave the instance is still
// refused, even below a missing folder.
TEST_F(PlanBuilderTest, PathsBelowFoldersThatCannotBeReachedAnswerAsTheirOwnLookups) {
  write("config/here.txt", "here");
  write("mods/m.jar.disabled", "m");
  write("a-file", "not a folder");
  fs::create_symlink(at("mods"), at("linked"));
  const std::set<std::string> paths = {"config/here.txt", "config/missing.txt", "gone/deep/a.txt", "gone/deep/b.txt",
                                       "a-file/below.txt", "linked/m.jar", "mods/m.jar", "top.txt"};
  const auto hashed = runtime->block_on(hash_paths_on_pool(root, paths)).value();
  ASSERT_TRUE(hashed) << hashed.error().to_string();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto alone = hash_instance_file(root, path);
    ASSERT_TRUE(alone);
    EXPECT_EQ(hashed->at(path), *alone);
  }
  EXPECT_EQ(hashed->at("linked/m.jar"), LocalFileState::disabled(key_of("m")));
  EXPECT_EQ(hashed->at("gone/deep/a.txt"), LocalFileState::absent());

  const auto escaping = runtime->block_on(hash_paths_on_pool(root, {"gone/a.txt", "gone/../../victim.jar"})).value();
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().to_string(), "MODPACK_UPDATE_REMOTE_INVALID");
}

// The plan hashes its paths on several jobs of the pool: the states and, of several refusals,
// the one answered must be those of one scan in path order.
TEST_F(PlanBuilderTest, HashingOnThePoolAnswersAsOneScanInPathOrder) {
  for (int i = 0; i < 40; ++i) {
    if (i != 17 && i != 31) write("mods/m" + std::to_string(i) + ".jar", std::string(1000 + i, 'm'));
  }
  write("config/c.txt.disabled", "c");
  fs::create_directories(at("mods/m17.jar.disabled"));
  fs::create_directories(at("mods/m31.jar"));
  std::set<std::string> clean = {"config/c.txt", "gone/deep/a.txt", "top.txt"};
  for (int i = 0; i < 40; ++i) {
    if (i != 17 && i != 31) clean.insert("mods/m" + std::to_string(i) + ".jar");
  }
  std::set<std::string> refused = clean;
  refused.insert({"mods/m31.jar", "mods/m17.jar"});
  const std::set<std::string> escaping = {"gone/a.txt", "gone/../../victim.jar", "mods/m31.jar"};
  struct Case {
    const char* name;
    const std::set<std::string>& paths;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"every path readable", clean, std::nullopt},
      {"two paths no regular file", refused, "mods/m17.jar.disabled is not a regular file"},
      {"a path leaving the instance first", escaping, "MODPACK_UPDATE_REMOTE_INVALID"},
  };
  // One scan in path order, a file at a time; its first failure ends it.
  const auto one_scan = [this](const std::set<std::string>& paths)
      -> utils::Result<std::map<std::string, LocalFileState>, utils::IoError> {
    std::map<std::string, LocalFileState> states;
    for (const std::string& path : paths) {
      auto state = hash_instance_file(root, path);
      if (!state) return utils::fail(std::move(state).error());
      states.emplace(path, std::move(state).value());
    }
    return states;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto alone = one_scan(c.paths);
    const auto pooled = runtime->block_on(hash_paths_on_pool(root, c.paths)).value();
    if (c.failure) {
      ASSERT_FALSE(alone);
      ASSERT_FALSE(pooled);
      EXPECT_EQ(alone.error().to_string(), *c.failure);
      EXPECT_EQ(pooled.error().to_string(), *c.failure);
      continue;
    }
    ASSERT_TRUE(alone) << alone.error().to_string();
    ASSERT_TRUE(pooled) << pooled.error().to_string();
    EXPECT_EQ(*pooled, *alone);
    EXPECT_EQ(pooled->at("mods/m39.jar"), LocalFileState::plain(key_of(std::string(1039, 'm'))));
  }
}

// A baseline spelled otherwise than the release is found under the release's spelling when no
// file is on disk; the next baseline records that spelling.
TEST_F(PlanBuilderTest, BaselineFollowsTheReleaseSpelling) {
  const ModpackBaseline baseline = baseline_of({installed("Config/Options.txt", kBase)});
  const ProvisionalPlan built = plan(baseline, release_of({shipped("config/options.txt", kBase)}));
  ASSERT_EQ(built.baseline_files.size(), 1u);
  EXPECT_EQ(built.baseline_files[0].path, "config/options.txt");
  EXPECT_TRUE(built.changes.empty());
  EXPECT_TRUE(built.conflicts.empty());
}

// Files below a delete rule are found in either name, nested, and never through a link.
TEST_F(PlanBuilderTest, DeleteRuleDirectories) {
  test::TempDir outside("olvex-plan-outside");
  std::ofstream(outside / "keep.jar") << "keep";
  write("config/old/x.jar.disabled", "x");
  write("config/old/deep/er/y.cfg", "y");
  fs::create_symlink(outside.path(), at("config/old/link"));
  fs::create_symlink(outside / "keep.jar", at("config/old/file-link.jar"));
  write("config/old/back\\slash.jar", "b");  // no instance path spells it
  const StoredRemoteModpack target = release_of({}, {RemoteRule{"config", RuleKind::Dir, RuleState::Delete},
                                                     RemoteRule{"config/old", RuleKind::Dir, RuleState::Delete}});
  const ProvisionalPlan built = plan(ModpackBaseline{}, target);

  std::vector<std::string> deleted;
  for (const FileChange& change : built.changes) {
    EXPECT_EQ(change.kind, CK::Delete);
    deleted.push_back(change.path);
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"config/old/deep/er/y.cfg", "config/old/x.jar"}));
  EXPECT_EQ(built.prunes.at("config/old/x.jar"), (std::vector<std::string>{"config", "config/old"}));
  EXPECT_EQ(change_at(built, "config/old/x.jar")->local_size, 1u);
}

TEST_F(PlanBuilderTest, Refusals) {
  test::TempDir outside("olvex-plan-outside");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    ModpackBaseline baseline;
    StoredRemoteModpack target;
    std::string error;
  };
  const auto rules = [](std::string path) {
    return std::vector<RemoteRule>{RemoteRule{std::move(path), RuleKind::Dir, RuleState::Delete}};
  };
  const std::vector<Case> cases = {
      {"a delete rule below a link out of the instance",
       [&] {
         fs::create_directories(outside / "sub");
         std::ofstream(outside / "sub" / "victim.jar") << "v";
         fs::create_symlink(outside.path(), at("linked"));
       },
       {}, release_of({}, rules("linked/sub")), "delete rule escaped the instance"},
      {"a delete rule that is itself a link is skipped",
       [&] {
         fs::create_directories(at("shared"));
         fs::create_symlink(outside.path(), at("shared/old"));
       },
       {}, release_of({}, rules("shared/old")), ""},
      {"a delete rule climbing out", [] {}, {}, release_of({}, rules("config/../..")),
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a folder at a candidate", [&] { fs::create_directories(at("mods/a.jar")); }, {},
       release_of({shipped("mods/a.jar", "a")}), "mods/a.jar is not a regular file"},
      {"a FIFO at a candidate", [&] { ::mkfifo(at("pipe.txt").c_str(), 0600); }, {},
       release_of({shipped("pipe.txt", "a")}), "pipe.txt is not a regular file"},
      {"a FIFO at the disabled twin", [&] { ::mkfifo(at("twin.jar.disabled").c_str(), 0600); },
       baseline_of({installed("twin.jar", "t", false)}), release_of({}), "twin.jar.disabled is not a regular file"},
      {"a release path leaving the instance", [] {}, {}, release_of({shipped("../victim.jar", "v")}),
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"an absolute release path", [] {}, {}, release_of({shipped("/tmp/victim.jar", "v")}),
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a backslash", [] {}, {}, release_of({shipped("mods\\a.jar", "v")}), "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a NUL", [] {}, {}, release_of({shipped(std::string("mods/a\0.jar", 11), "v")}),
       "MODPACK_UPDATE_REMOTE_INVALID"},
      {"a baseline path leaving the instance", [] {}, baseline_of({installed("mods/../../victim.jar", "v", false)}),
       release_of({}), "MODPACK_UPDATE_REMOTE_INVALID"},
      {"an ignored path leaving the instance",
       [&] {
         Ignores ignores;
         ignores.added.insert("../victim.jar");
         ASSERT_TRUE(write_ignores(root, ignores));
       },
       {}, release_of({}), "MODPACK_UPDATE_REMOTE_INVALID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = home / ("case-" + std::to_string(&c - cases.data()));
    fs::create_directories(root);
    c.arrange();
    auto job = std::async(std::launch::async, [&] { return build(c.baseline, c.target); });
    ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the build hangs";
    const auto built = job.get();
    if (c.error.empty()) {
      EXPECT_TRUE(built);
      if (built) {
        EXPECT_TRUE(built->changes.empty());
      }
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), c.error);
    }
  }
  EXPECT_TRUE(fs::exists(outside / "sub" / "victim.jar"));
}

// A file that goes between the two hashing passes is planned as first hashed: its text is not
// compared any more, so its re-saved line ends count as an edit.
TEST_F(PlanBuilderTest, FileGoneBetweenTheHashingPassesIsPlannedAsHashed) {
  const std::string crlf = "a=1\r\nb=2\r\nc=3\r\n";
  const BaselineFile entry = installed("options.txt", kBase);
  write("options.txt", crlf);
  PlanBuildHooks hooks;
  hooks.after_hashing = [&] { fs::remove(at("options.txt")); };
  const ProvisionalPlan built = plan(baseline_of({entry}), release_of({shipped("options.txt", kNext)}), hooks);
  ASSERT_EQ(built.conflicts.size(), 1u);
  EXPECT_EQ(built.conflicts[0].kind, ConflictKind::ModifiedLocallyChangedRemotely);
  EXPECT_EQ(built.conflicts[0].local, key_of(crlf));
  EXPECT_TRUE(built.changes.empty());
}

// The index is written for later scans, never read: a stale entry that still matches the
// file's size and time does not hide an edit.
TEST_F(PlanBuilderTest, HashesEvenWhenTheIndexHasTheFile) {
  const BaselineFile entry = installed("mods/a.jar", "old");
  write("mods/a.jar", "new");
  if (auto guard = file_index().lock()) {
    put_file_index_entry(**guard, root, "mods/a.jar", LocalFileState::plain(key_of("old")));
  }
  const ProvisionalPlan built = plan(baseline_of({entry}), release_of({shipped("mods/a.jar", "next")}));
  ASSERT_EQ(built.conflicts.size(), 1u);
  EXPECT_EQ(built.conflicts[0].local, key_of("new"));
  // And what it hashed is what the index now holds.
  auto scanned = scan_local_file_states(file_index(), root, {{"mods/a.jar", key_of("new")}});
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->at("mods/a.jar"), LocalFileState::plain(key_of("new")));
}

TEST_F(PlanBuilderTest, ComponentPackRestore) {
  StoredComponentPack pack;
  struct Case {
    const char* name;
    bool target_pack;
    std::optional<std::string> recorded;
    bool restore;
  };
  const std::vector<Case> cases = {
      {"no pack in the release", false, std::nullopt, false},
      {"no fingerprint recorded", true, std::nullopt, true},
      {"the recorded pack", true, component_pack_fingerprint(pack), false},
      {"another pack", true, std::string(40, 'a'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModpackBaseline baseline;
    baseline.component_fingerprint = c.recorded;
    StoredRemoteModpack target;
    if (c.target_pack) target.component_pack = pack;
    EXPECT_EQ(plan(baseline, target).restore_components, c.restore);
  }
}

// Several baseline entries folding to one candidate: the one spelled like it wins, else the
// first in byte order; entries no candidate folds to keep their own spelling.
TEST(MergePlanEntriesTest, OneEntryPerCandidate) {
  const auto file = [](const std::string& path, char digit) {
    return BaselineFile{path, std::string(40, digit), 1, false, BaselineFileState::Managed};
  };
  struct Case {
    const char* name;
    std::vector<BaselineFile> entries;
    std::set<std::string> candidates;
    std::vector<BaselineFile> expected;
  };
  const std::vector<Case> cases = {
      {"the exact spelling wins even when it sorts later",
       {file("Config/A.txt", '1'), file("config/a.txt", '2')}, {"config/a.txt"}, {file("config/a.txt", '2')}},
      {"the exact spelling wins when it sorts first", {file("A.txt", '1'), file("a.TXT", '2')}, {"A.txt"},
       {file("A.txt", '1')}},
      {"otherwise the first in byte order, re-spelled", {file("MODS/x.jar", '1'), file("Mods/X.jar", '2')},
       {"mods/x.jar"}, {file("mods/x.jar", '1')}},
      {"no candidate: unchanged", {file("Other.txt", '3')}, {"mods/x.jar"}, {file("Other.txt", '3')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaselineMap map;
    for (const BaselineFile& entry : c.entries) map[entry.path] = entry;
    const BaselineMap merged = merge_plan_entries(std::move(map), c.candidates);
    std::vector<BaselineFile> got;
    for (const auto& [path, entry] : merged) {
      EXPECT_EQ(path, entry.path);
      got.push_back(entry);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RegularFileWithinTest, LargerFilesAreNotRead) {
  test::TempDir home("olvex-within");
  const std::string exact(static_cast<std::size_t>(kTextSizeLimit), 'x');
  std::ofstream(home / "exact.txt", std::ios::binary) << exact;
  std::ofstream(home / "over.txt", std::ios::binary) << exact << 'x';
  auto small = read_regular_file_within(home / "exact.txt", kTextSizeLimit);
  ASSERT_TRUE(small && *small);
  EXPECT_EQ(small->value().size(), exact.size());
  auto large = read_regular_file_within(home / "over.txt", kTextSizeLimit);
  ASSERT_TRUE(large);
  EXPECT_FALSE(large->has_value());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
