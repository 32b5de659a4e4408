// The configuration file: the atomic save, the start-up load with the legacy migration and the
// keeping of an unreadable file, and the set-up row as a whole.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "launcher_config/config_file.hpp"
#include "launcher_config/setup.hpp"
#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "utils/file_ops.hpp"

namespace olvex::launcher_config {
namespace {

using testing::context_in;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Exercises saving and loading on real temporary folders, with injected faults standing in for
// refused or interrupted file operations. A load tries the current file, then the legacy one, then
// the defaults, and its origin tells which path was taken. Set-up builds on that load: it
// normalises the record, creates the launcher's own folders and writes the result back. The
// recurring rule is that a user's file is replaced only once its content is superseded or kept
// elsewhere. The fixed time makes the names of backup files predictable.
constexpr std::int64_t kNow = 1700000000;

TEST(SaveLauncherConfigTest, WritesThePrettyFormCreatingTheFolders) {
  TempDir tmp;
  // Neither of the two folders exists yet, so the save has to create the whole chain.
  const fs::path path = tmp / "deep" / "er" / "olvex.conf.json";
  LauncherConfig config;
  config.run_count = 9;
  ASSERT_TRUE(save_launcher_config(config, path));
  EXPECT_EQ(read_text(path), *launcher_config_serialize_pretty(config));
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"olvex.conf.json"}) << "no temporary file left";
}

TEST(SaveLauncherConfigTest, AnUnchangedConfigurationIsNotWrittenAgain) {
  TempDir tmp;
  const fs::path path = tmp / "olvex.conf.json";
  LauncherConfig config;
  config.run_count = 9;
  ASSERT_TRUE(save_launcher_config(config, path));
  // The first file operation that changes anything would be refused, so a success with zero steps
  // proves that the save compared the contents and attempted no write.
  utils::StepFaultFileOps untouched(1, utils::StepFaultFileOps::Mode::Stop, EACCES);
  EXPECT_TRUE(save_launcher_config(config, path, untouched));
  EXPECT_EQ(untouched.steps(), 0u);

  // The same size is not the same content.
  std::string text = read_text(path);
  // Swapping a 9 for an 8 keeps the length the same. A check on file size alone would take the
  // file as unchanged and leave the wrong digit in place.
  const auto at = text.find("9");
  ASSERT_NE(at, std::string::npos);
  text[at] = '8';
  write_text(path, text);
  // Steps are numbered from 1, so a fault at step 0 never fires and the object only counts.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(save_launcher_config(config, path, counting));
  EXPECT_GT(counting.steps(), 0u);
  EXPECT_EQ(read_text(path), *launcher_config_serialize_pretty(config));
}

TEST(SaveLauncherConfigTest, PathThatIsNotUtf8LeavesTheOldFile) {
  TempDir tmp;
  const fs::path path = tmp / "olvex.conf.json";
  write_text(path, "old");
  LauncherConfig config;
  // The bytes after the backslash form an encoded surrogate, which UTF-8 does not allow.
  // Serialising fails before the file is touched, so the old content survives.
  config.local_game_directories = {{"x", std::string("C:\\\xed\xa0\x80")}};
  const auto saved = save_launcher_config(config, path);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_text(path), "old");
}

TEST(SaveLauncherConfigTest, CrashAtAnyStepLeavesTheOldFileOrTheNewOneWhole) {
  TempDir tmp;
  const fs::path path = tmp / "olvex.conf.json";
  LauncherConfig old_config;
  old_config.run_count = 1;
  LauncherConfig new_config;
  new_config.run_count = 2;
  const std::string old_text = *launcher_config_serialize_pretty(old_config);
  const std::string new_text = *launcher_config_serialize_pretty(new_config);
  ASSERT_TRUE(save_launcher_config(old_config, path));

  // A run without faults learns how many steps a save takes, and the loop below then stops at each
  // one in turn.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(save_launcher_config(new_config, path, counting));
  const std::size_t steps = counting.steps();
  // With only a few steps the loop would hardly test anything, so a collapsed count fails here.
  ASSERT_GT(steps, 3u);

  bool saw_rename_point = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    // Each round starts again from the old file, since an earlier round may have left the new one.
    ASSERT_TRUE(save_launcher_config(old_config, path));
    utils::StepFaultFileOps crashing(step, utils::StepFaultFileOps::Mode::Stop);
    const auto saved = save_launcher_config(new_config, path, crashing);
    const std::string on_disk = read_text(path);
    // Success is a promise that the new text is in place. A failed save may leave either text,
    // because the fault can also strike after the rename, but never a mixture or a cut-off file.
    if (saved) {
      EXPECT_EQ(on_disk, new_text) << "step " << step;
      continue;
    }
    EXPECT_TRUE(on_disk == old_text || on_disk == new_text) << "step " << step << " left: " << on_disk.substr(0, 40);
    // Without this flag the test would still pass if every failed save had already replaced the
    // file.
    if (on_disk == old_text) saw_rename_point = true;
  }
  EXPECT_TRUE(saw_rename_point) << "a crash before the rename keeps the old file";
}

TEST(LoadLauncherConfigTest, MissingFilesGiveTheDefaults) {
  TempDir tmp;
  const ConfigLocation location{tmp / "data"};
  const LoadedConfig loaded = load_launcher_config(location, kNow);
  EXPECT_EQ(loaded.origin, LoadOrigin::Defaults);
  EXPECT_EQ(loaded.config, default_launcher_config());
}

TEST(LoadLauncherConfigTest, StoredFileIsUsedAndTheLegacyFileLeftAlone) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  // The two files carry different counts, so 4 shows that the current file was read and 8 would
  // point to the legacy one.
  write_text(location.config_path(), R"({"runCount": 4})");
  write_text(location.legacy_path(), R"({"runCount": 8})");
  const LoadedConfig loaded = load_launcher_config(location, kNow);
  EXPECT_EQ(loaded.origin, LoadOrigin::Stored);
  EXPECT_EQ(loaded.config.run_count, 4u);
  EXPECT_TRUE(fs::exists(location.legacy_path()));
}

TEST(LoadLauncherConfigTest, ValidLegacyFileIsMovedToTheNewName) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  const std::string legacy = R"({"runCount": 8, "mocked": true})";
  write_text(location.legacy_path(), legacy);
  const LoadedConfig loaded = load_launcher_config(location, kNow);
  EXPECT_EQ(loaded.origin, LoadOrigin::Migrated);
  EXPECT_EQ(loaded.config.run_count, 8u);
  EXPECT_TRUE(loaded.config.mocked);
  EXPECT_FALSE(fs::exists(location.legacy_path()));
  // The file arrives byte for byte, with its two members only: migration moves it and does not
  // write the record out again.
  EXPECT_EQ(read_text(location.config_path()), legacy);
}

TEST(LoadLauncherConfigTest, FailedRenameFallsBackToCopyAndDelete) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  const std::string legacy = R"({"runCount": 8})";
  write_text(location.legacy_path(), legacy);
  // The first mutation the migration makes is the rename.
  utils::StepFaultFileOps rename_fails(1, utils::StepFaultFileOps::Mode::Fail, EXDEV);
  // EXDEV is what a rename across file systems answers. In this mode just that one step fails, so
  // the copy and the delete that follow can still succeed.
  const LoadedConfig loaded = load_launcher_config(location, kNow, rename_fails);
  EXPECT_EQ(loaded.origin, LoadOrigin::Migrated);
  EXPECT_EQ(loaded.config.run_count, 8u);
  EXPECT_EQ(read_text(location.config_path()), legacy);
  EXPECT_FALSE(fs::exists(location.legacy_path()));
}

TEST(LoadLauncherConfigTest, RenameAndCopyBothFailingKeepTheLegacyFile) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  write_text(location.legacy_path(), R"({"runCount": 8})");
  // In this mode nothing works from the first step on, so the copy fails like the rename.
  utils::StepFaultFileOps everything_fails(1, utils::StepFaultFileOps::Mode::Stop);
  const LoadedConfig loaded = load_launcher_config(location, kNow, everything_fails);
  // The legacy content is readable, yet the load answers the defaults because it could not be
  // moved. The file stays in place with its settings.
  EXPECT_EQ(loaded.origin, LoadOrigin::Defaults);
  EXPECT_EQ(loaded.config, default_launcher_config());
  EXPECT_TRUE(fs::exists(location.legacy_path()));
  EXPECT_FALSE(fs::exists(location.config_path()));
}

TEST(LoadLauncherConfigTest, InvalidLegacyFileGivesTheDefaultsAndStays) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  // A negative run count is refused, which shows that the legacy file is checked before it is
  // moved. Unlike an unreadable current file, it is not renamed aside.
  write_text(location.legacy_path(), R"({"runCount": -1})");
  const LoadedConfig loaded = load_launcher_config(location, kNow);
  EXPECT_EQ(loaded.origin, LoadOrigin::Defaults);
  EXPECT_EQ(read_text(location.legacy_path()), R"({"runCount": -1})");
  EXPECT_FALSE(fs::exists(location.config_path()));
}

TEST(LoadLauncherConfigTest, AFifoInPlaceOfTheLegacyFileGivesTheDefaultsWithoutWaiting) {
  TempDir tmp;
  const ConfigLocation location{tmp.path()};
  ASSERT_EQ(::mkfifo(location.legacy_path().c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer comes: the load must not try.
  const LoadedConfig loaded = load_launcher_config(location, kNow);
  EXPECT_EQ(loaded.origin, LoadOrigin::Defaults);
  struct stat st {};
  // lstat inspects the entry without opening it, so the check itself cannot block either.
  ASSERT_EQ(::lstat(location.legacy_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left where it was";
}

TEST(LoadLauncherConfigTest, UndecodableFileIsKeptAsideBeforeTheDefaultsAreUsed) {
  // Four kinds of unreadable content: a directory entry without its dir, a byte order mark before
  // otherwise valid JSON, plain text, and a byte that is not UTF-8.
  for (const std::string& content : {std::string(R"({"localGameDirectories": [{"name": "a"}]})"),
                                    std::string("\xEF\xBB\xBF{}"), std::string("not json"), std::string("{\xff}")}) {
    TempDir tmp;
    const ConfigLocation location{tmp.path()};
    write_text(location.config_path(), content);
    const LoadedConfig loaded = load_launcher_config(location, kNow);
    EXPECT_EQ(loaded.origin, LoadOrigin::Unreadable);
    EXPECT_EQ(loaded.config, default_launcher_config());
    // The name is the original one plus ".corrupt-" and the time passed in, here 1700000000.
    EXPECT_EQ(loaded.backup_path, tmp / "olvex.conf.json.corrupt-1700000000");
    EXPECT_EQ(read_text(loaded.backup_path), content);
    // The load moves the bad file away but writes no replacement. That is left to the set-up.
    EXPECT_FALSE(fs::exists(location.config_path()));
  }
}

TEST(SetupLoadTest, FirstStartWritesTheNormalisedDefaultRecord) {
  TempDir tmp;
  const ConfigLocation location{tmp / "data"};
  const NormaliseContext context = context_in(tmp.path());
  const auto setup = load_launcher_config_for_setup(location, context, kNow);
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(setup->origin, LoadOrigin::Defaults);

  // The expected record is assembled here piece by piece instead of by calling the normalising
  // step, so a mistake in that step cannot hide in both sides.
  LauncherConfig expected = default_launcher_config();
  expected.basic_info = collect_basic_info(basic_info_sources(context));
  expected.download.cache.directory = tmp / "cache" / "Download";
  expected.local_game_directories = {{"APP_DATA_SUBDIR", tmp / "data" / ".minecraft"},
                                     {"OFFICIAL_DIR", tmp / "home" / ".minecraft"}};
  EXPECT_EQ(setup->config, expected);
  EXPECT_EQ(read_text(location.config_path()), *launcher_config_serialize_pretty(expected));
  EXPECT_TRUE(fs::is_directory(tmp / "cache" / "Download"));
  EXPECT_TRUE(fs::is_directory(tmp / "data" / ".minecraft"));
  EXPECT_FALSE(fs::exists(tmp / "home" / ".minecraft")) << "the official folder is not created";
}

TEST(SetupLoadTest, UndecodableFileIsBackedUpAndReplacedByTheDefaults) {
  TempDir tmp;
  const ConfigLocation location{tmp / "data"};
  // A fraction does not fit the whole-number run count, so the entire file counts as unreadable
  // although it is valid JSON.
  write_text(location.config_path(), R"({"runCount": 1.5})");
  const auto setup = load_launcher_config_for_setup(location, context_in(tmp.path()), kNow);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->origin, LoadOrigin::Unreadable);
  EXPECT_EQ(read_text(setup->backup_path), R"({"runCount": 1.5})");
  // The set-up writes its result under the usual name only after the old bytes have gone to the
  // backup.
  EXPECT_EQ(read_text(location.config_path()), *launcher_config_serialize_pretty(setup->config));
  EXPECT_EQ(names_in(tmp / "data"),
            (std::vector<std::string>{".minecraft", "olvex.conf.json", "olvex.conf.json.corrupt-1700000000"}));
}

TEST(SetupLoadTest, AnUnreadableFileIsNeverOverwrittenUnlessACopyWasKept) {
  const std::string broken = R"({"runCount": 1.5})";
  // Each case pairs a fault with the outcome it should have: whether a backup of the broken file
  // could be made.
  struct Case {
    const char* name;
    utils::StepFaultFileOps::Mode mode;  // what happens from the first step (the rename aside) on
    bool kept;
  };
  for (const Case& c : {Case{"rename refused, copy taken", utils::StepFaultFileOps::Mode::Fail, true},
                        Case{"nothing can be written", utils::StepFaultFileOps::Mode::Stop, false}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const ConfigLocation location{tmp / "data"};
    write_text(location.config_path(), broken);
    // Both cases fault the first step. Fail refuses only the rename, so a copy can take its place,
    // while Stop refuses every later write too.
    utils::StepFaultFileOps ops(1, c.mode, EXDEV);
    const auto setup = load_launcher_config_for_setup(location, context_in(tmp.path()), kNow, ops);
    ASSERT_TRUE(setup) << setup.error().message;
    EXPECT_EQ(setup->origin, LoadOrigin::Unreadable);
    EXPECT_EQ(setup->config.run_count, default_launcher_config().run_count);
    // With a copy in hand the defaults may overwrite the broken file. Without one the backup path
    // is empty, the file keeps its bytes and the launcher runs on defaults held in memory only.
    if (c.kept) {
      EXPECT_EQ(read_text(setup->backup_path), broken);
      EXPECT_EQ(read_text(location.config_path()), *launcher_config_serialize_pretty(setup->config));
    } else {
      EXPECT_TRUE(setup->backup_path.empty());
      EXPECT_EQ(read_text(location.config_path()), broken);
    }
  }
}

TEST(SetupLoadTest, StoredFileIsNormalisedAndRewritten) {
  TempDir tmp;
  const ConfigLocation location{tmp / "data"};
  // The stored text mixes values to keep with values to correct: an unknown key, machine facts
  // that do not match this machine, and an endpoint list that is replaced by the default one.
  write_text(location.config_path(),
             R"({"runCount": 5, "unknownKey": 1, "basicInfo": {"isPortable": true, "platform": "amiga"},)"
             R"( "discoverSourceEndpoints": ["https://a/rss", "https://b/rss"],)"
             R"( "localGameDirectories": [{"name": "mine", "dir": "/nowhere/mc"}]})");
  const auto setup = load_launcher_config_for_setup(location, context_in(tmp.path()), kNow);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->config.run_count, 5u);
  // Platform and portability are collected afresh at start-up, so amiga and true from the file do
  // not survive.
  EXPECT_EQ(setup->config.basic_info.platform, "linux");
  EXPECT_FALSE(setup->config.basic_info.is_portable);
  EXPECT_EQ(setup->config.discover_source_endpoints, default_discover_sources());
  // A stored directory list is left as it is, even when the folder does not exist, and the two
  // standard folders of a first start are not added to it.
  EXPECT_EQ(setup->config.local_game_directories, (std::vector<GameDirectory>{{"mine", "/nowhere/mc"}}));
  const std::string file = read_text(location.config_path());
  // The reader tolerates a key it does not know, but the record has no member for it, so the
  // rewrite drops it.
  EXPECT_EQ(file.find("unknownKey"), std::string::npos);
  EXPECT_FALSE(fs::exists("/nowhere/mc")) << "user directories are never created";
}

TEST(SetupLoadTest, FailedFirstSaveStopsTheSetUp) {
  TempDir tmp;
  const ConfigLocation location{tmp / "data"};
  // There is no file yet, so the first thing refused belongs to writing a fresh configuration.
  // That stops the set-up with an error, whereas an unreadable file that cannot be backed up still
  // lets it finish.
  utils::StepFaultFileOps failing(1, utils::StepFaultFileOps::Mode::Stop, EACCES);
  const auto setup = load_launcher_config_for_setup(location, context_in(tmp.path()), kNow, failing);
  ASSERT_FALSE(setup);
  // The first letter is left out so that either capitalisation of the system text matches.
  EXPECT_NE(setup.error().message.find("ermission denied"), std::string::npos) << setup.error().message;
}

TEST(SetupLoadTest, RunningLauncherUsesTheXdgFoldersAndTheHomeFolder) {
  TempDir tmp;
  // The folders come from this map and not from the process environment, which keeps the test away
  // from the real home folder.
  platform::MapEnvironment env;
  env.set("HOME", (tmp / "home").string());
  env.set("XDG_DATA_HOME", (tmp / "share").string());
  env.set("XDG_CACHE_HOME", (tmp / "cache").string());
  const platform::AppPaths paths(env, tmp / "bin" / "olvex");
  const fs::path app_data_dir = *paths.app_data_dir();
  // This overload takes neither a context nor a time: the folders are worked out from the paths
  // object and the data folder passed in.
  const auto setup = load_launcher_config_for_setup(paths, app_data_dir);
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(setup->config_path, app_data_dir / "olvex.conf.json");
  // The launcher adds its own Olvex folder below the XDG data and cache folders, while the
  // official game folder sits directly in the home folder.
  EXPECT_EQ(setup->config.local_game_directories,
            (std::vector<GameDirectory>{{"APP_DATA_SUBDIR", tmp / "share" / "Olvex" / ".minecraft"},
                                        {"OFFICIAL_DIR", tmp / "home" / ".minecraft"}}));
  EXPECT_EQ(setup->config.download.cache.directory, tmp / "cache" / "Olvex" / "Download");
  EXPECT_EQ(setup->config.basic_info.platform, "linux");
  EXPECT_TRUE(fs::exists(setup->config_path));
}

}  // namespace
}  // namespace olvex::launcher_config
