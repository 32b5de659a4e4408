// The file work of adopting a published version on a small instance folder: the delete rules'
// targets collected, backed up and deleted (links on the way refused before anything moves,
// failing copies and deletions through fault-injecting file operations), the plan test, and the
// text baseline cache with its pruning.

#include "instance/modpack_publish/finish/published_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_publish::finish {
namespace {

namespace fs = std::filesystem;
namespace mu = modpack_update;

// A missing or unreadable file reads as an empty string, so a comparison with expected text fails
// as an ordinary mismatch instead of dereferencing an empty result. An empty file looks the same,
// which is why the tests that care about presence ask `fs::exists` as well.
std::string file_text(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string();
}

// The state is fixed to Delete and the kind defaults to a rule for one file; a folder rule has to
// pass `RuleKind::Dir` explicitly.
mu::RemoteRule delete_rule(std::string path, mu::RuleKind kind = mu::RuleKind::File) {
  return mu::RemoteRule{std::move(path), kind, mu::RuleState::Delete};
}

// Rules decide what the delete targets are; the shipped files are passed by the plan test alone,
// so the other callers leave the second argument empty. Both vectors are taken by value and their
// contents moved into the result.
mu::StoredRemoteModpack remote_with(std::vector<mu::RemoteRule> rules, std::vector<std::string> files = {}) {
  mu::StoredRemoteModpack remote;
  remote.version_id = "7";
  remote.rules = std::move(rules);
  // The path is the one field that differs between the shipped files; the remaining values are the
  // same filler for each.
  for (std::string& path : files) remote.files.push_back(mu::StoredRemoteFile{std::move(path), {"", 1}, {}, false, false});
  return remote;
}

// `restored` matters to one row of the plan table, a retirement that brings a file back, so it
// defaults to false.
mu::FileChange change(std::string path, mu::ChangeKind kind, bool restored = false) {
  mu::FileChange made;
  made.path = std::move(path);
  made.kind = kind;
  made.restored = restored;
  return made;
}

// Holds two sibling folders in one temporary directory: the instance and a place outside it for
// links to point at. Neither is created here; the tests' writes make the folders they need, so a
// test can also start with the instance folder absent.
class PublishedFilesTest : public ::testing::Test {
 protected:
  // Asked from the production code rather than spelled out. The link test does spell the parts as
  // `.olvex-update` and `publish-deleted`, so a change of the backup location has to be carried
  // over there.
  fs::path backup() const { return publish_deleted_dir(dir_); }

  // Members are initialised in declaration order, so this one must stay above the two paths built
  // from it.
  test::TempDir tmp_{"olvex-published-files"};
  fs::path dir_ = tmp_.path() / "pack";
  // A sibling of the instance: a link to it leaves the instance, yet whatever goes through the
  // link stays inside the temporary directory.
  fs::path outside_ = tmp_.path() / "outside";
};

// Runs the two halves in the order the finish needs them: collecting turns plan changes into the
// paths that exist on disk, and applying backs up and deletes exactly that list.
TEST_F(PublishedFilesTest, DeleteRuleTargetsBothNamesAreBackedUpAndDeleted) {
  mu::testing::write(dir_ / "config/old", "old");
  // The switched-off twin of `config/old`. No change and no rule names it, so it can reach the
  // target list only if the collection tries the `.disabled` name beside the plain one.
  mu::testing::write(dir_ / "config/old.disabled", "old, switched off");
  mu::testing::write(dir_ / "config/kept", "kept");
  // Left from a previous run. It has to disappear when new targets are applied, so that the backup
  // folder describes one application and not a mixture of several.
  mu::testing::write(backup() / "stale/left.txt", "an earlier application's copy");
  const auto remote = remote_with({delete_rule("config/old"), delete_rule("logs", mu::RuleKind::Dir)});
  // `config/old` is listed twice, as a deletion and as an update. Only the deletion counts, so the
  // pair of names must come back once.
  const std::vector<mu::FileChange> changes{change("config/kept", mu::ChangeKind::Delete),
                                            change("config/old", mu::ChangeKind::Delete),
                                            change("logs/gone.log", mu::ChangeKind::Delete),
                                            change("config/old", mu::ChangeKind::Update)};

  auto targets = collect_published_delete_targets(dir_, changes, remote);
  ASSERT_TRUE(targets) << targets.error();
  // Not governed by a rule, not there, or not a deletion: none of those is a target.
  EXPECT_EQ(*targets, (std::vector<std::string>{"config/old", "config/old.disabled"}));

  auto deleted = apply_published_delete_targets(dir_, *targets);
  ASSERT_TRUE(deleted) << deleted.error();
  // The count is of files and not of changes: the single deletion of `config/old` removed the
  // plain file and its disabled twin, hence 2.
  EXPECT_EQ(*deleted, 2u);
  EXPECT_FALSE(fs::exists(dir_ / "config/old"));
  EXPECT_FALSE(fs::exists(dir_ / "config/old.disabled"));
  EXPECT_EQ(file_text(backup() / "config/old"), "old");
  EXPECT_EQ(file_text(backup() / "config/old.disabled"), "old, switched off");
  EXPECT_FALSE(fs::exists(backup() / "stale"));
  EXPECT_EQ(file_text(dir_ / "config/kept"), "kept");

  // Nothing to delete touches nothing, not even the backup of the last application.
  auto none = apply_published_delete_targets(dir_, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(fs::exists(backup() / "config/old"));
}

// The path begins with `config/`, so a plain prefix test against the folder rule would accept it.
// From the instance folder it resolves as config, back to the instance, then one level up to
// `escape` beside it. No such file is made, so the refusal cannot depend on finding one, and it is
// an error for the whole collection rather than a skipped entry.
TEST_F(PublishedFilesTest, UnsafeRulePathIsRefusedByTheRelativePathCheck) {
  const auto remote = remote_with({delete_rule("config", mu::RuleKind::Dir)});
  auto targets = collect_published_delete_targets(dir_, {change("config/../../escape", mu::ChangeKind::Delete)}, remote);
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error(), "MultiMC: unsafe relative path: config/../../escape");
}

// Each round passes one target affected by a link and one harmless target, `mods/a.jar`. The
// harmless one must survive too, which shows that the paths of the whole list are checked before
// the first copy or deletion.
TEST_F(PublishedFilesTest, LinksOnTheWayOfATargetOrItsBackupRefuseTheWholeDeletion) {
  struct Case {
    const char* what;
    const char* link;    // made inside the instance, pointing outside
    const char* target;  // exists through the link
  };
  for (const Case& c : std::vector<Case>{
           {"folder of the target", "config", "config/old"},
           {"the target itself", "config/old", "config/old"},
           {"the update work folder holding the backup", ".olvex-update", "config/old"},
       }) {
    SCOPED_TRACE(c.what);
    // `remove_all` removes a symbolic link itself and does not follow it, so clearing the instance
    // cannot empty the folder a previous round linked to. The outside folder is cleared
    // separately, to start each round with known contents.
    fs::remove_all(dir_);
    fs::remove_all(outside_);
    mu::testing::write(outside_ / "old", "not the instance's");
    mu::testing::write(dir_ / "mods/a.jar", "a");
    // The first two rows put the link on the way to the target. In the third the target is an
    // ordinary file and the link lies on the way to its backup, so the setup differs.
    if (std::string(c.link) != ".olvex-update") {
      // For the link `config/old` this makes the real folder `config`; for `config` the parent is
      // the instance folder, which the write of `mods/a.jar` has already made.
      fs::create_directories((dir_ / c.link).parent_path());
      // Both links lead to the same outside file: `config` points at the folder, so `config/old`
      // resolves to `outside/old`, and `config/old` points at that file directly.
      fs::create_symlink(std::string(c.link) == "config" ? outside_ : outside_ / "old", dir_ / c.link);
    } else {
      mu::testing::write(dir_ / c.target, "old");
      fs::create_directory_symlink(outside_, dir_ / c.link);
      // Seen through the link, this is an old copy in the backup folder. Clearing the backup
      // before the link check would delete it from outside the instance.
      mu::testing::write(outside_ / "publish-deleted/keep", "outside");
    }
    // The target affected by the link comes first and the ordinary one second; neither may be
    // touched.
    auto deleted = apply_published_delete_targets(dir_, {c.target, "mods/a.jar"});
    ASSERT_FALSE(deleted);
    EXPECT_NE(deleted.error().find("the path passes a symbolic link"), std::string::npos) << deleted.error();
    EXPECT_EQ(file_text(outside_ / "old"), "not the instance's");
    // `fs::exists` follows links, so for the first two rows this holds only while both the link
    // and the file behind it are still there.
    EXPECT_TRUE(fs::exists(dir_ / c.target));
    EXPECT_TRUE(fs::exists(dir_ / "mods/a.jar"));
    // No copy of the harmless target may have been written through the linked work folder either.
    EXPECT_FALSE(fs::exists(outside_ / "publish-deleted/mods"));
  }
  // Checked after the loop because the last row is the one that writes this file and the folders
  // are cleared at the start of a round, not at its end. The work folder row therefore has to stay
  // last.
  EXPECT_TRUE(fs::exists(outside_ / "publish-deleted/keep"));
}

// Two runs over the same two files. The first must leave both in place, because the second starts
// from them. Together they fix the order: all copies first, then the deletions one by one.
TEST_F(PublishedFilesTest, AFailingCopyDeletesNothingAndAFailingDeletionKeepsWhatWentBefore) {
  mu::testing::write(dir_ / "config/a", "a");
  mu::testing::write(dir_ / "config/b", "b");
  const std::vector<std::string> targets{"config/a", "config/b"};

  // The hook is asked about each file step: an errno value makes that step fail, `nullopt` lets it
  // go ahead. A copy is put in place by a rename, so failing the rename onto `b` lets the copy of
  // `config/a` succeed and stops the one of `config/b`.
  test::HookedFileOps failing_copy([](const test::FileStep& step) -> std::optional<int> {
    if (step.kind == test::FileStep::Kind::Rename && step.target.filename() == "b") return ENOSPC;
    return std::nullopt;
  });
  auto copied = apply_published_delete_targets(dir_, targets, failing_copy);
  ASSERT_FALSE(copied);
  // `rfind` with position 0 can match only at the start, so a result of 0 means the text begins
  // with this code.
  EXPECT_EQ(copied.error().rfind("DISK_FULL:", 0), 0u) << copied.error();
  // File faults name the file as the launcher's Windows builds show it.
  EXPECT_NE(copied.error().find(R"("file":"config\\b")"), std::string::npos) << copied.error();
  // The copy of `config/a` had already succeeded at this point, so its survival shows that no file
  // is deleted as soon as its own copy is done.
  EXPECT_TRUE(fs::exists(dir_ / "config/a"));
  EXPECT_TRUE(fs::exists(dir_ / "config/b"));

  // The whole path is compared, unlike the file name above: a step on a backup copy also named `b`
  // must pass, and only the removal from the instance may fail.
  test::HookedFileOps failing_delete([this](const test::FileStep& step) -> std::optional<int> {
    if (step.kind == test::FileStep::Kind::Remove && step.path == dir_ / "config/b") return EACCES;
    return std::nullopt;
  });
  ::testing::internal::CaptureStderr();
  auto removed = apply_published_delete_targets(dir_, targets, failing_delete);
  // Taken before the assertions, since a failed `ASSERT` returns from the test and would leave
  // stderr captured.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().rfind("FILE_INACCESSIBLE:", 0), 0u) << removed.error();
  // The log line uses the relative path and ends in the same text the caller gets, so the two can
  // be matched.
  EXPECT_NE(log.find("Could not remove published delete target config/b: " + removed.error()), std::string::npos)
      << log;
  // Deletions done before the failure are not undone. `config/a` is gone from the instance but its
  // copy is in the backup, and `config/b` exists in both places.
  EXPECT_FALSE(fs::exists(dir_ / "config/a"));
  EXPECT_TRUE(fs::exists(dir_ / "config/b"));
  EXPECT_EQ(file_text(backup() / "config/a"), "a");
  EXPECT_EQ(file_text(backup() / "config/b"), "b");
}

// The first two rows are the accepted plans: an empty one, and one made up of rule deletions and a
// plain retirement. The rows after them each hold a single thing that must turn the answer to
// false.
TEST(PlanIsRuleDeletionOnlyTest, OnlyRuleDeletionsAndRetirementsThatRestoreNothing) {
  // `logs/a.log` in the table has no rule of its own and is covered by the folder rule for `logs`.
  const auto remote = remote_with({delete_rule("config/old"), delete_rule("logs", mu::RuleKind::Dir)}, {"mods/a.jar"});
  // A row fills `changes` and `auto_merged` as they go into the plan; the two flags stand for
  // lists in which one entry of any content is enough.
  struct Case {
    const char* what;
    std::vector<mu::FileChange> changes;
    std::vector<mu::FileChange> auto_merged;
    bool conflict = false;
    bool new_optional = false;
    bool expected = false;
  };
  const auto del = [](const char* path) { return change(path, mu::ChangeKind::Delete); };
  for (const Case& c : std::vector<Case>{
           {"nothing at all", {}, {}, false, false, true},
           {"file and folder rule deletions, a plain retirement", {del("config/old"), del("logs/a.log"), change("x", mu::ChangeKind::Retire)}, {}, false, false, true},
           {"a deletion no rule makes", {del("config/other")}, {}, false, false, false},
           {"a deletion of a shipped file", {del("mods/a.jar")}, {}, false, false, false},
           {"a restored retirement", {change("x", mu::ChangeKind::Retire, true)}, {}, false, false, false},
           {"an added file", {change("mods/b.jar", mu::ChangeKind::Add)}, {}, false, false, false},
           {"a disabled file", {change("mods/a.jar", mu::ChangeKind::Disable)}, {}, false, false, false},
           {"an automatic merge", {}, {change("config/a.toml", mu::ChangeKind::Update)}, false, false, false},
           {"a conflict", {}, {}, true, false, false},
           {"a new optional file", {}, {}, false, true, false},
       }) {
    // A new plan for each row, so that a conflict or optional file added for one does not carry
    // over to the next.
    mu::UpdatePlan plan;
    plan.changes = c.changes;
    plan.auto_merged = c.auto_merged;
    // A default-made conflict will do, as the expected answer follows from the list not being
    // empty.
    if (c.conflict) plan.conflicts.push_back(mu::Conflict{});
    if (c.new_optional) plan.new_optional.push_back(mu::OptionalFile{"k", "mods/o.jar", "O"});
    EXPECT_EQ(plan_is_rule_deletion_only(plan, remote), c.expected) << c.what;
  }
}

// Adds the base folder to the instance layout of the parent fixture. A copy in it is named by the
// SHA-1 of its content, so two files with equal text share one copy.
class TextBaselineCacheTest : public PublishedFilesTest {
 protected:
  // Lies in the same `.olvex-update` folder as the deletion backup, so a link at that folder
  // affects both.
  fs::path base() const { return dir_ / ".olvex-update" / "base"; }
  // A baseline entry recording `content` for the path.
  mu::BaselineFile entry(const std::string& path, const std::string& content, bool disabled = false) const {
    // Hash and size come from the text passed in and not from the file on disk. A test can thus
    // record content that the file no longer has, or name a file that does not exist.
    return mu::BaselineFile{path, test::sha1_hex(content), content.size(), disabled, mu::BaselineFileState::Managed};
  }
};

// One call over eleven entries, each there for a different reason to cache or skip. The listing of
// the base folder afterwards shows caching and pruning together.
TEST_F(TextBaselineCacheTest, CachesTheUnchangedTextsAndPrunesTheRest) {
  const std::string toml = "a = 1\n";
  const std::string disabled = "{\"on\": false}\n";
  // 2 * 1024 * 1024 is 2,097,152, so this text is one byte longer than 2 MiB. It matches its entry
  // and has a text name, yet its hash is missing from the expected names.
  const std::string big(2'097'153, 'x');
  // The explicit length keeps the zero byte: built from the bare literal, the string would end
  // after `a`. The file has a text name but is not cached.
  const std::string zero = std::string("a\0b", 3);
  const std::string published = "published = true\n";
  // Written to two files, whose entries therefore carry the same SHA-1. One copy must serve both.
  const std::string shared = "same = 1\n";
  mu::testing::write(dir_ / "config/a.toml", toml);
  mu::testing::write(dir_ / "config/b.toml", shared);
  mu::testing::write(dir_ / "config/c.toml", shared);
  // On disk the file has the `.disabled` suffix while its entry keeps the plain path and a
  // disabled flag, so the lookup has to add the suffix.
  mu::testing::write(dir_ / "mods/opt.json.disabled", disabled);
  mu::testing::write(dir_ / "config/big.txt", big);
  mu::testing::write(dir_ / "config/zero.json", zero);
  // Differs from the `published` text its entry records. The file can no longer supply that text,
  // so the copy already in the base folder is the one to keep.
  mu::testing::write(dir_ / "config/edited.cfg", "edited = true\n");
  mu::testing::write(dir_ / "mods/a.jar", toml);  // text content, but not a text name
  std::string upper_sha1 = test::sha1_hex("kept only under its real name\n");
  // The cast to `unsigned char` is required: `std::toupper` is undefined for negative values,
  // which a plain `char` can hold.
  for (char& c : upper_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Kept: the copy of an edited text file's recorded content. Pruned: a copy nothing names, and
  // one named by a SHA-1 that is not lower-case hex.
  mu::testing::write(base() / test::sha1_hex(published), published);
  mu::testing::write(base() / test::sha1_hex("stale\n"), "stale\n");
  mu::testing::write(base() / upper_sha1, "kept only under its real name\n");
  // Pruning concerns the files directly in the base folder; a folder there and its contents are
  // left alone.
  mu::testing::write(base() / "folder/inside", "folders stay");

  mu::BaselineFile edited = entry("config/edited.cfg", published);
  // A second entry for `config/a.toml`, whose other entry is in order. The upper-case hash matches
  // the name of a copy in the base folder, but must not protect that copy from pruning.
  mu::BaselineFile not_hex = entry("config/a.toml", toml);
  not_hex.sha1 = upper_sha1;
  mu::BaselineFile jar = entry("mods/a.jar", toml);
  jar.sha1 = test::sha1_hex("jar");
  // Entries that cannot be cached are skipped without failing the call, among them one for a file
  // that is not on disk and one that carries only a path.
  auto cached = cache_published_text_baselines(
      dir_, {entry("config/a.toml", toml), entry("config/b.toml", shared), entry("config/c.toml", shared),
             entry("mods/opt.json", disabled, true), entry("config/big.txt", big), entry("config/zero.json", zero),
             edited, not_hex, jar, entry("config/missing.toml", "gone\n"), mu::BaselineFile{"config/empty.toml"}});
  ASSERT_TRUE(cached) << cached.error().to_string();

  std::vector<std::string> names;
  // The full listing is compared rather than single names, so a leftover temporary file or an
  // unexpected copy fails the test as well.
  for (const auto& item : fs::directory_iterator(base())) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  // Three copies made by this call, with `shared` counted once for its two files, one copy kept
  // for the edited file, and the folder.
  std::vector<std::string> expected{test::sha1_hex(toml), test::sha1_hex(shared), test::sha1_hex(disabled),
                                    test::sha1_hex(published), "folder"};
  // Both lists are sorted because directory iteration has no defined order and the order of the
  // hashes is not known beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(file_text(base() / test::sha1_hex(toml)), toml);
  EXPECT_EQ(file_text(base() / test::sha1_hex(disabled)), disabled);
  EXPECT_EQ(file_text(base() / "folder/inside"), "folders stay");
}

// Two failures at different depths: the folder that cannot be made, then a single copy that cannot
// be written. Both must come back as errors that name the path concerned.
TEST_F(TextBaselineCacheTest, FailuresCarryTheFileFaultOfTheFolderOrFile) {
  // The work folder is a file: the base folder cannot be made.
  mu::testing::write(dir_ / ".olvex-update", "not a folder");
  // The list is empty, yet the call fails: the base folder is prepared even if there is nothing to
  // cache.
  auto unmade = cache_published_text_baselines(dir_, {});
  ASSERT_FALSE(unmade);
  EXPECT_NE(unmade.error().to_string().find(".olvex-update"), std::string::npos) << unmade.error().to_string();
  // Clears the way for the second half, which would otherwise stop at the same obstacle.
  fs::remove(dir_ / ".olvex-update");

  // A copy that cannot be written names its temporary file.
  const std::string toml = "a = 1\n";
  mu::testing::write(dir_ / "config/a.toml", toml);
  // Every write step fails as on a full disk, while other steps go through, so the failure arises
  // in writing the copy and not in making its folder.
  test::HookedFileOps full([](const test::FileStep& step) -> std::optional<int> {
    if (step.kind == test::FileStep::Kind::Write) return ENOSPC;
    return std::nullopt;
  });
  auto unwritten = cache_published_text_baselines(dir_, {entry("config/a.toml", toml)}, full);
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().to_string().rfind("DISK_FULL:", 0), 0u) << unwritten.error().to_string();
  EXPECT_NE(unwritten.error().to_string().find(test::sha1_hex(toml) + ".tmp"), std::string::npos);
  // Neither the final name nor the temporary one may remain: a partial copy under a SHA-1 name
  // would pass for the recorded text.
  EXPECT_FALSE(fs::exists(base() / test::sha1_hex(toml)));
  EXPECT_FALSE(fs::exists(base() / (test::sha1_hex(toml) + ".tmp")));
}

// The entry list is empty, so pruning has nothing to keep and would delete any file it found. If
// the link were followed, the stray file in the linked folder would go.
TEST_F(TextBaselineCacheTest, ALinkOnTheWayToTheBaseFolderIsRefusedAndNothingOutsideIsPruned) {
  for (const char* link : {".olvex-update", ".olvex-update/base"}) {
    SCOPED_TRACE(link);
    // Removes the previous round's link without touching what it points at; the outside folders
    // stay from one round to the next.
    fs::remove_all(dir_ / ".olvex-update");
    fs::create_directories(outside_ / "base");
    mu::testing::write(outside_ / "stray", "the user's own file\n");
    // In both rounds the base path resolves to this folder: once through a linked `.olvex-update`,
    // once through a linked `base` inside a real one.
    mu::testing::write(outside_ / "base" / "stray", "the user's own file\n");
    fs::create_directories((dir_ / link).parent_path());
    fs::create_directory_symlink(std::string(link) == ".olvex-update" ? outside_ : outside_ / "base", dir_ / link);
    auto cached = cache_published_text_baselines(dir_, {});
    ASSERT_FALSE(cached);
    EXPECT_NE(cached.error().to_string().find("the path passes a symbolic link"), std::string::npos)
        << cached.error().to_string();
    EXPECT_TRUE(fs::exists(outside_ / "stray"));
    EXPECT_TRUE(fs::exists(outside_ / "base" / "stray"));
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_publish::finish
