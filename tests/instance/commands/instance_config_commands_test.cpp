// The settings commands of one instance: which key paths and values are taken, what is left
// alone on a refusal, the file that follows the map, saves that keep their order under
// overlapping changes, the other writers of the file run against them, the effective settings
// and the sub-folder paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/commands/../helpers/refresh_test_support.hpp"
#include "instance/commands/instance_config_commands.hpp"
#include "instance/commands/instance_rename_delete.hpp"
#include "instance/modpack_update/commands/modpack_link_commands.hpp"
#include "runtime/runtime.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

// The one instance is put straight into the map, with no scan and no settings file. Until a
// command saves, file_written() is therefore false, which the refusal test relies on.
class InstanceConfigCommandsTest : public helpers::testing::InstanceAppTest {
 protected:
  InstanceConfigCommandsTest() {
    game_dir_ = add_game_dir("Main");
    Instance instance;
    instance.id = kId;
    instance.name = "pack";
    instance.version = "1.20.1";
    instance.version_path = game_dir_ / "versions" / "pack";
    instance.game_dir = "Main";
    {
      // The inner block releases the map's lock before the constructor goes on.
      auto map = handle().state<ManagedInstanceMap>().lock();
      (*map)->emplace(kId, instance);
    }
    // Only the folder is made here, so that a save has somewhere to put olvexcfg.json.
    fs::create_directories(instance.version_path);
  }

  // run waits for the command, so the map and the file can be compared as soon as this returns.
  utils::Result<void, utils::OlvexError> update(const std::string& key_path, const std::string& value,
                                                const std::string& id = kId) {
    return run(update_instance_config(handle(), id, key_path, value));
  }
  // This returns a copy, so a test must call it again after each change to see the new state.
  Instance mapped() { return map().at(kId); }
  fs::path version_path() const { return game_dir_ / "versions" / "pack"; }
  bool file_written() const { return fs::exists(version_path() / "olvexcfg.json"); }
  // The file's record beside the map's: the game directory's name lives in memory only.
  Instance stored() {
    Instance record = stored_record(version_path());
    record.game_dir = "Main";
    return record;
  }

  static constexpr const char* kId = "5d7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90";
  fs::path game_dir_;
};

// Text settings take either a JSON string or bare text, while the flag takes the bare word.
TEST_F(InstanceConfigCommandsTest, PlainSettings) {
  // The raw literal holds JSON with doubled backslashes; decoding it leaves single ones.
  ASSERT_TRUE(update("iconSrc", R"("C:\\icons\\a.png")"));
  EXPECT_EQ(mapped().icon_src, R"(C:\icons\a.png)");
  // This is not valid JSON, and it is stored exactly as it stands instead of being refused.
  ASSERT_TRUE(update("iconSrc", "/home/me/icon.png"));
  EXPECT_EQ(mapped().icon_src, "/home/me/icon.png");
  ASSERT_TRUE(update("description", R"("two\nlines")"));
  EXPECT_EQ(mapped().description, "two\nlines");
  ASSERT_TRUE(update("starred", "true"));
  EXPECT_TRUE(mapped().starred);
  EXPECT_EQ(stored(), mapped());
}

// Every case runs against the same untouched instance, so the two checks at the end cover all the
// refusals together.
TEST_F(InstanceConfigCommandsTest, RefusalsChangeNothingAndWriteNothing) {
  struct Case {
    std::string key_path;
    std::string value;
    std::string error;
  };
  // A flag must be exactly true or false: another case, a leading space, quotes or a number are
  // refused. The name, version and play time are parts of the record that this command does not
  // let a caller set, and "starredX" shows that a key has to match whole, not by its beginning.
  const std::vector<Case> cases = {
      {"starred", "True", "provided string was not `true` or `false`"},
      {"starred", " true", "provided string was not `true` or `false`"},
      {"starred", R"("true")", "provided string was not `true` or `false`"},
      {"useSpecGameConfig", "1", "provided string was not `true` or `false`"},
      {"name", R"("other")", "NOT_FOUND"},
      {"version", R"("1.8.9")", "NOT_FOUND"},
      {"playTime", "5", "NOT_FOUND"},
      {"starredX", "true", "NOT_FOUND"},
  };
  for (const Case& c : cases) {
    auto refused = update(c.key_path, c.value);
    ASSERT_FALSE(refused) << c.key_path << " " << c.value;
    EXPECT_EQ(refused.error().message, c.error) << c.key_path << " " << c.value;
  }
  auto missing = update("starred", "true", "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_FALSE(mapped().starred);
  // The fixture wrote no file, so a save made by any of the refused changes would show here.
  EXPECT_FALSE(file_written());
}

TEST_F(InstanceConfigCommandsTest, OwnGameSettings) {
  // Without own settings a change inside them succeeds, changes nothing, and still saves.
  ASSERT_TRUE(update("specGameConfig.gameWindow.resolution.width", "800"));
  EXPECT_FALSE(mapped().spec_game_config);
  EXPECT_TRUE(file_written());

  // Switching own settings on for the first time takes the global ones as they are at that moment,
  // here the width 1111.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.game_window.resolution.width = 1111; });
  ASSERT_TRUE(update("useSpecGameConfig", "true"));
  ASSERT_TRUE(mapped().spec_game_config);
  EXPECT_EQ(mapped().spec_game_config->game_window.resolution.width, 1111U);
  // A copy: the global settings changing later do not reach it.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.game_window.resolution.width = 2222; });
  ASSERT_TRUE(update("specGameConfig.gameWindow.resolution.width", "800"));
  EXPECT_EQ(mapped().spec_game_config->game_window.resolution.width, 800U);

  // An unknown key and a value of the wrong type give different codes, and neither disturbs the
  // 800 already set.
  auto unknown = update("specGameConfig.gameWindow.nope", "1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "NOT_FOUND");
  auto mistyped = update("specGameConfig.gameWindow.resolution.width", R"("wide")");
  ASSERT_FALSE(mistyped);
  EXPECT_EQ(mistyped.error().message, "INVALID_TYPE");
  EXPECT_EQ(mapped().spec_game_config->game_window.resolution.width, 800U);

  // Off keeps them, so switching back restores them.
  ASSERT_TRUE(update("useSpecGameConfig", "false"));
  ASSERT_TRUE(update("useSpecGameConfig", "true"));
  EXPECT_EQ(mapped().spec_game_config->game_window.resolution.width, 800U);

  // An empty rest replaces them whole.
  launcher_config::GameConfig whole;
  // Both values differ from what the instance holds now, so the comparison below can succeed only
  // if the whole object was taken.
  whole.game_window.resolution.width = 640;
  whole.version_isolation = false;
  // The key ends in a dot with nothing after it, which addresses the settings object itself.
  ASSERT_TRUE(update("specGameConfig.", codec::encode_compact(whole).value()));
  EXPECT_EQ(*mapped().spec_game_config, whole);
  EXPECT_EQ(stored(), mapped());

  // Restoring copies the global settings as they are now, so the width is 2222 and not the 1111 of
  // the first copy. The switch for own settings stays on.
  ASSERT_TRUE(run(restore_instance_game_config(handle(), kId)));
  EXPECT_EQ(mapped().spec_game_config->game_window.resolution.width, 2222U);
  EXPECT_TRUE(mapped().use_spec_game_config);
  EXPECT_EQ(stored(), mapped());
  auto restore_missing = run(restore_instance_game_config(handle(), "no-such-id"));
  ASSERT_FALSE(restore_missing);
  EXPECT_EQ(restore_missing.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

// Which change comes last is left to the scheduler, so no particular value is expected. What must
// hold is that the file and the map agree once all have finished, which fails if an older save
// lands after a newer one.
TEST_F(InstanceConfigCommandsTest, OverlappingChangesEndWithTheFileHoldingTheMapsRecord) {
  std::vector<runtime::JoinHandle<utils::Result<void, utils::OlvexError>>> running;
  for (int i = 0; i < 40; ++i) {
    // Forty changes rotate through three keys: 0 sets the description to "v0", 1 sets the icon to
    // "v1", 2 sets starred to true and 5 sets it back to false.
    const std::string key = i % 3 == 0 ? "description" : (i % 3 == 1 ? "iconSrc" : "starred");
    const std::string value = i % 3 == 2 ? (i % 2 == 0 ? "true" : "false") : "\"v" + std::to_string(i) + "\"";
    running.push_back(shell_.runtime->spawn(update_instance_config(handle(), kId, key, value)));
  }
  // The outer result says that the job ran to its end, the inner one that the command succeeded.
  for (auto& job : running) {
    auto done = std::move(job).wait();
    ASSERT_TRUE(done);
    EXPECT_TRUE(*done);
  }
  EXPECT_EQ(stored(), mapped());
  // No temporary file of a save is left beside it.
  for (const auto& entry : fs::directory_iterator(version_path())) EXPECT_EQ(entry.path().filename(), "olvexcfg.json");
}

// A writer that saved a whole record read earlier would undo another's change. Nineteen jobs per
// round run against one file: three settings, a rename, three record changes and twelve additions
// of play time.
TEST_F(InstanceConfigCommandsTest, EveryWriterOfTheFileKeepsWhatTheOthersWrote) {
  // Each writer changes something of its own: whatever order they reach the file in, the file
  // ends with all of it. Several rounds, each from a fresh record, give the races their chances.
  Instance base = mapped();
  // Two of the record changes below dereference the origin, so the record must have one before
  // they run.
  base.origin = InstanceOrigin{};
  {
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->at(kId) = base;
  }
  constexpr int kRounds = 6;
  constexpr int kPlaySeconds = 12;
  for (int round = 0; round < kRounds; ++round) {
    // The file and the map are both reset. Otherwise the values of the round before would satisfy
    // the checks, and the play time would go on to 24 in the second round.
    ASSERT_TRUE(write_instance_config_file(version_path() / "olvexcfg.json", base));
    {
      auto map = handle().state<ManagedInstanceMap>().lock();
      (*map)->at(kId) = base;
    }
    using Done = runtime::JoinHandle<utils::Result<void, utils::OlvexError>>;
    std::vector<Done> running;
    // The jobs answer with different result types, and one vector has to hold them all. This
    // wrapper drops the value and turns the error into text. It captures nothing, and the wrapped
    // work is moved into the coroutine's own frame, so neither depends on the lambda staying
    // alive.
    auto as_void = [](auto work) -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
      auto done = co_await std::move(work);
      if (!done) co_return utils::fail(utils::OlvexError(done.error().to_string()));
      co_return utils::ok;
    };
    // The rename already fails with the common error type, so its error is passed on unchanged and
    // only its value is dropped.
    auto renamed = [](auto work) -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
      auto done = co_await std::move(work);
      if (!done) co_return utils::fail(std::move(done).error());
      co_return utils::ok;
    };
    const std::string id = kId;
    running.push_back(shell_.runtime->spawn(update_instance_config(handle(), id, "starred", "true")));
    running.push_back(shell_.runtime->spawn(update_instance_config(handle(), id, "description", R"("kept")")));
    running.push_back(shell_.runtime->spawn(update_instance_config(handle(), id, "useSpecGameConfig", "true")));
    running.push_back(shell_.runtime->spawn(renamed(rename_instance(handle(), id, "Label"))));
    modpack_update::InstanceRecordChange version = [](Instance& record) { record.modpack_version = "2.0"; };
    // This change and the next both write inside the origin, so keeping the two needs each applied
    // to the current record, not to a copy taken before the other.
    modpack_update::InstanceRecordChange follow = [](Instance& record) { record.origin->follow = false; };
    modpack_update::InstanceRecordChange loader = [](Instance& record) {
      record.origin->loader_type = ModLoaderType::Fabric;
    };
    for (auto* change : {&version, &follow, &loader}) {
      running.push_back(shell_.runtime->spawn(modpack_update::update_instance_record(handle(), id, *change)));
    }
    // Every call is given the same base record. Adding one second to that base would leave 1 in
    // the file; the expected 12 requires each call to add to what the file holds at its turn.
    for (int i = 0; i < kPlaySeconds; ++i) running.push_back(shell_.runtime->spawn(as_void(add_instance_play_time(base, 1))));
    // All jobs are waited for before the file is read, and a failed one ends the test with its
    // message.
    for (auto& job : running) {
      auto done = std::move(job).wait();
      ASSERT_TRUE(done);
      ASSERT_TRUE(*done) << done->error().message;
    }

    const Instance file = stored();
    EXPECT_TRUE(file.starred) << "round " << round;
    EXPECT_EQ(file.description, "kept") << "round " << round;
    EXPECT_TRUE(file.use_spec_game_config) << "round " << round;
    // These settings exist only because switching them on copied the global ones, so the copy must
    // have reached the file along with the flag.
    EXPECT_TRUE(file.spec_game_config) << "round " << round;
    EXPECT_EQ(file.display_name, "Label") << "round " << round;
    EXPECT_EQ(file.modpack_version, "2.0") << "round " << round;
    ASSERT_TRUE(file.origin) << "round " << round;
    EXPECT_FALSE(file.origin->follow) << "round " << round;
    EXPECT_EQ(file.origin->loader_type, ModLoaderType::Fabric) << "round " << round;
    EXPECT_EQ(file.play_time, static_cast<unsigned __int128>(kPlaySeconds)) << "round " << round;
    // The map, which the settings, the rename and the record changes keep, holds their parts too.
    const Instance in_map = mapped();
    // Play time is left out here: add_instance_play_time receives a record and no application
    // handle.
    EXPECT_TRUE(in_map.starred && in_map.use_spec_game_config) << "round " << round;
    EXPECT_EQ(in_map.description, "kept") << "round " << round;
    EXPECT_EQ(in_map.display_name, "Label") << "round " << round;
    EXPECT_EQ(in_map.modpack_version, "2.0") << "round " << round;
  }
}

TEST_F(InstanceConfigCommandsTest, EffectiveGameSettings) {
  // The instance has no settings of its own yet, so both values must come back unchanged from the
  // global ones.
  config([](launcher_config::LauncherConfig& c) {
    c.global_game_config.version_isolation = false;
    c.global_game_config.game_window.resolution.width = 1000;
  });
  auto global = retrieve_instance_game_config(handle(), kId);
  ASSERT_TRUE(global);
  EXPECT_EQ(global->game_window.resolution.width, 1000U);
  EXPECT_FALSE(global->version_isolation);

  ASSERT_TRUE(update("useSpecGameConfig", "true"));
  // Isolation is turned off explicitly in the instance's own settings, so the true expected below
  // can come only from the lock.
  ASSERT_TRUE(update("specGameConfig.versionIsolation", "false"));
  ASSERT_TRUE(update("specGameConfig.gameWindow.resolution.width", "500"));
  {
    // The lock is set directly in the map, past the settings command.
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->at(kId).isolation_locked = true;
  }
  auto locked = retrieve_instance_game_config(handle(), kId);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->game_window.resolution.width, 500U);
  // A locked instance is isolated whatever its settings say, while its other settings, such as the
  // width 500, still apply.
  EXPECT_TRUE(locked->version_isolation);

  auto missing = retrieve_instance_game_config(handle(), "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

// The fixture makes only the version folder, so the saves folders checked here show that asking
// for a path also creates it.
TEST_F(InstanceConfigCommandsTest, SubdirectoryPathsFollowIsolationAndExistAfterwards) {
  // With isolation off and no lock, the saves belong to the game directory and are shared by its
  // instances.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.version_isolation = false; });
  auto shared_saves = retrieve_instance_subdir_path(handle(), kId, InstanceSubdirType::Saves);
  ASSERT_TRUE(shared_saves);
  EXPECT_EQ(*shared_saves, game_dir_ / "saves");
  EXPECT_TRUE(fs::is_directory(*shared_saves));

  {
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->at(kId).isolation_locked = true;
  }
  // The same request now leads into the version folder, though the global setting is still off:
  // the lock decides the path as well.
  auto isolated_saves = retrieve_instance_subdir_path(handle(), kId, InstanceSubdirType::Saves);
  ASSERT_TRUE(isolated_saves);
  EXPECT_EQ(*isolated_saves, version_path() / "saves");
  EXPECT_TRUE(fs::is_directory(*isolated_saves));
  // Assets and libraries stay in the game directory even for an isolated instance, while the root
  // is its version folder.
  EXPECT_EQ(retrieve_instance_subdir_path(handle(), kId, InstanceSubdirType::Assets).value(), game_dir_ / "assets");
  EXPECT_EQ(retrieve_instance_subdir_path(handle(), kId, InstanceSubdirType::Libraries).value(),
            game_dir_ / "libraries");
  EXPECT_EQ(retrieve_instance_subdir_path(handle(), kId, InstanceSubdirType::Root).value(), version_path());

  // An unknown id is an error and yields no path.
  auto missing = retrieve_instance_subdir_path(handle(), "no-such-id", InstanceSubdirType::Mods);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

}  // namespace
}  // namespace olvex::instance::commands
