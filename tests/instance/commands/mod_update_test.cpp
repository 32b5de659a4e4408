// update_mods: the queries checked before anything is scheduled, the group and its downloads,
// and the old files moved aside without ever replacing a file.
#include "instance/commands/mod_update.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <shared_mutex>

#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs.
void write_old(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class ModUpdateTest : public ::testing::Test {
 protected:
  ModUpdateTest() { fs::create_directories(mods_); }

  // Copies the names under a shared lock, as the group map is guarded by its own mutex, and
  // returns nothing that points into it.
  std::vector<std::string> group_names() {
    std::vector<std::string> names;
    std::shared_lock lock(monitor_.groups->mutex);
    for (const auto& [name, group] : monitor_.groups->groups) names.push_back(name);
    return names;
  }
  // Joins name and content, so a comparison catches a file that kept its name but was overwritten
  // as well as one that was moved.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& [name, content] : test::tree_listing(mods_)) out.push_back(name + "=" + content);
    return out;
  }
  // The checksum is the same 40 hex digits for every query; tests vary the URL, the new name and
  // the old path.
  ModUpdateQuery query(const std::string& url, const std::string& name, const fs::path& old) {
    return {url, "0123456789abcdef0123456789abcdef01234567", name, old.string()};
  }

  std::unique_ptr<runtime::Runtime> runtime_ = shell::test::make_runtime();
  test::TempDir dir_;
  fs::path mods_ = dir_.path() / "mods";
  std::shared_ptr<tasks::test::IdleRunner> runner_ = std::make_shared<tasks::test::IdleRunner>();
  // Declared last because it is built from the runner, the runtime and a path in the temporary
  // folder, which have to exist first and outlive it. The runner keeps the parameters it is given,
  // which is how the tests see what was scheduled.
  tasks::TaskMonitor monitor_{std::make_shared<tasks::test::FakeHost>(dir_.path() / "cache"), runner_, *runtime_};
};

TEST_F(ModUpdateTest, SchedulesOneTimestampedGroupAndMovesTheOldFilesAside) {
  write_old(mods_ / "a.jar.disabled", "old a");
  write_old(mods_ / "b.jar", "old b");
  const std::vector<ModUpdateQuery> queries = {query("https://cdn.example/a-2.jar", "a-2.jar", mods_ / "a.jar.disabled"),
                                               query("http://cdn.example/b.jar", "b.jar", mods_ / "b.jar")};
  // The first mod changes its name and the second keeps it, so one old file is moved and one
  // stays. ".old" is added to the whole name, giving a.jar.disabled.old, so the backup still shows
  // that the mod was disabled.
  ASSERT_TRUE(update_mods(monitor_, mods_, queries));
  EXPECT_EQ(group_names(), std::vector<std::string>{"mod-update@1700000000123"});
  const auto params = runner_->params();
  ASSERT_EQ(params.size(), 2u);
  // The parameters come in the order of the queries, and each target is the mods folder joined
  // with the new name, without the ".disabled" of the old file.
  EXPECT_EQ(params[0].dest(), mods_ / "a-2.jar");
  EXPECT_EQ(params[0].src(), "https://cdn.example/a-2.jar");
  EXPECT_EQ(params[1].dest(), mods_ / "b.jar");
  // The same name moves nothing: the engine replaces it only after the checksum passed.
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jar.disabled.old=old a", "b.jar=old b"}));
}

TEST_F(ModUpdateTest, BadQueriesScheduleAndMoveNothing) {
  write_old(mods_ / "a.jar", "old");
  // Two bad URLs, one unparsable and one with a scheme other than http or https, and three bad
  // names: one that climbs out of the folder, one that names a sub-folder and an empty one.
  for (const auto& bad : {query("not a url", "a-2.jar", mods_ / "a.jar"), query("file:///etc/passwd", "a-2.jar", mods_ / "a.jar"),
                          query("https://x/a.jar", "../a-2.jar", mods_ / "a.jar"),
                          query("https://x/a.jar", "sub/a-2.jar", mods_ / "a.jar"), query("https://x/a.jar", "", mods_ / "a.jar")}) {
    // The good query comes first, so checking and scheduling one query at a time would already
    // have started ok.jar and moved a.jar before reaching the bad one.
    const std::vector<ModUpdateQuery> queries = {query("https://x/ok.jar", "ok.jar", mods_ / "a.jar"), bad};
    const auto result = update_mods(monitor_, mods_, queries);
    ASSERT_FALSE(result) << bad.url << " " << bad.file_name;
    EXPECT_EQ(result.error().message, "PARSE_ERROR");
  }
  EXPECT_TRUE(group_names().empty());
  EXPECT_TRUE(runner_->params().empty());
  EXPECT_EQ(files(), std::vector<std::string>{"a.jar=old"});
  // An empty list succeeds without creating an empty group.
  EXPECT_TRUE(update_mods(monitor_, mods_, {}));
  EXPECT_TRUE(group_names().empty());
}

TEST_F(ModUpdateTest, AnExistingBackupIsNeverReplaced) {
  write_old(mods_ / "a.jar", "current");
  write_old(mods_ / "a.jar.old", "first backup");
  write_old(mods_ / "a.jar.old.1", "second backup");
  // Both ".old" and ".old.1" are taken, so the search goes on to ".old.2"; the contents show that
  // neither earlier backup was touched.
  ASSERT_TRUE(update_mods(monitor_, mods_, {query("https://x/a-3.jar", "a-3.jar", mods_ / "a.jar")}));
  EXPECT_EQ(files(), (std::vector<std::string>{"a.jar.old=first backup", "a.jar.old.1=second backup",
                                               "a.jar.old.2=current"}));
}

TEST_F(ModUpdateTest, AnOldPathHoldingANulIsRefusedNotRetriedForever) {
  write_old(mods_ / "a.jar", "current");
  // Read up to the NUL, every name tried would be the old file itself.
  const fs::path cut(mods_.string() + "/a.jar" + std::string(1, '\0'));
  // Called directly to see the kind of the error, which update_mods turns into the general
  // FILE_OPERATION_ERROR.
  auto moved = move_aside(cut);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), utils::IoErrorKind::InvalidInput);
  const auto result = update_mods(monitor_, mods_, {query("https://x/a-2.jar", "a-2.jar", cut)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "FILE_OPERATION_ERROR");
  EXPECT_EQ(files(), std::vector<std::string>{"a.jar=current"});
}

TEST_F(ModUpdateTest, AFailedMoveAnswersFileOperationErrorAndKeepsTheRest) {
  write_old(mods_ / "b.jar", "old b");
  // The first old file does not exist, so its move fails. Scheduling comes before moving, hence
  // both downloads are there, and the moves stop at the first failure, hence b.jar keeps its name
  // although its own query is fine.
  const std::vector<ModUpdateQuery> queries = {query("https://x/a-2.jar", "a-2.jar", mods_ / "missing.jar"),
                                               query("https://x/b-2.jar", "b-2.jar", mods_ / "b.jar")};
  const auto result = update_mods(monitor_, mods_, queries);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "FILE_OPERATION_ERROR");
  EXPECT_EQ(runner_->params().size(), 2u) << "the downloads already scheduled go on";
  EXPECT_EQ(files(), std::vector<std::string>{"b.jar=old b"});
}

}  // namespace
}  // namespace olvex::instance::commands
