// The memory suggestion commands in a running application with set memory totals: which
// instances are listed and in what order, answers that change nothing, dismissing, accepting
// (the instance's own settings and its file, never the global settings) and the failures of the
// memory query, the settings save and the answer's write.

#include "instance/modpack_update/commands/memory_suggestion_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/workspace/memory.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// Runs the list and answer commands in an application whose memory query returns fixed figures.
// Tests put instances straight into the managed map, write suggestion files into their version
// folders and read the outcome back from the map, the instance's olvexcfg.json and the suggestion
// file. Accepting is checked step by step: memory query, settings in memory, their file, then the
// answer. A failure at one step leaves the earlier ones done.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kIdA = "1a7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90";
constexpr const char* kIdB = "2b7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90";
constexpr const char* kIdC = "3c7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90";
constexpr const char* kIdD = "4d7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90";

// Starts each test with automatic allocation off and a global maximum of 1024, so an instance
// without settings of its own counts as getting 1024.
class MemorySuggestionCommandsTest : public instance::helpers::testing::InstanceAppTest {
 protected:
  MemorySuggestionCommandsTest() {
    game_dir_ = add_game_dir("Main");
    config([](launcher_config::LauncherConfig& c) {
      c.global_game_config.performance.auto_mem_allocation = false;
      c.global_game_config.performance.max_mem_allocation = 1024;
    });
    // 16 GiB installed, of which the automatic allocation would give 3 GiB.
    handle().manage(MemoryInfoQuery{[this]() -> utils::Result<platform::MemoryInfo, std::string> {
      // Read on each call, so a test can switch the failure on and off after the query is
      // registered.
      if (memory_fails_) return utils::fail(std::string(platform::kMemoryInfoFailure));
      // The cap of 14745 expected below is nine tenths of these 16384 MiB with the fraction
      // dropped (14745.6).
      return platform::MemoryInfo{16 * 1024 * kMiB, 0, 3072 * kMiB};
    }});
  }

  // Fills only the map and the version folder. No olvexcfg.json is written, so finding one later
  // shows that a command saved it.
  fs::path add(const char* id, const std::string& name) {
    Instance instance;
    instance.id = id;
    instance.name = name;
    instance.version = "1.20.1";
    instance.version_path = game_dir_ / "versions" / name;
    instance.game_dir = "Main";
    fs::create_directories(instance.version_path);
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->emplace(id, instance);
    return instance.version_path;
  }
  // The assertion leaves only this helper: a failed write marks the test as failed, but the test's
  // body runs on.
  static void suggest(const fs::path& dir, std::uint32_t mb, const std::string& pack_name,
                      std::optional<std::uint32_t> answered = std::nullopt) {
    ASSERT_TRUE(write_memory_suggestion(dir, {mb, MemorySuggestionSource::Manifest, pack_name, "1.0", answered}));
  }

  // The answer's items as the pages get them.
  std::vector<std::string> list() {
    auto listed = run(list_memory_suggestions(handle()));
    EXPECT_TRUE(listed) << listed.error().message;
    return listed ? texts(*listed) : std::vector<std::string>{};
  }
  static std::vector<std::string> texts(const std::vector<MemorySuggestionItem>& items) {
    std::vector<std::string> out;
    for (const MemorySuggestionItem& item : items) out.push_back(memory_suggestion_item_serialize(item));
    return out;
  }
  utils::Result<void, utils::OlvexError> answer(const std::string& id, std::uint32_t mb, bool apply) {
    return run(answer_memory_suggestion(handle(), id, mb, apply));
  }
  // Returns a copy made under the lock, so it stays a snapshot when the settings change later.
  launcher_config::GameConfig global() {
    auto guard = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    return (*guard)->global_game_config;
  }

  fs::path game_dir_;
  bool memory_fails_ = false;
};

// B is added before A, so the order cannot come from insertion. D's answer equals its amount and
// the last instance has no suggestion file, so neither is listed.
TEST_F(MemorySuggestionCommandsTest, ListsTheOpenSuggestionsByPackNameThenId) {
  suggest(add(kIdB, "b"), 4096, "Same");
  suggest(add(kIdA, "a"), 20000, "Same");
  suggest(add(kIdC, "c"), 2048, "Alpha");
  suggest(add(kIdD, "d"), 4096, "Answered", 4096);
  add("5e7f8a9b-0c1d-4e2f-8a3b-4c5d6e7f8a90", "no-file");
  // After id and pack name, a row holds the amount asked, the amount after the cap, the installed
  // total, what the instance gets now and where that setting comes from. 20000 is cut to 14745;
  // 4096 and 2048 pass unchanged.
  const std::vector<std::string> expected = texts({
      {kIdC, "Alpha", 2048, 2048, 16384, 1024, MemorySource::Global},
      {kIdA, "Same", 20000, 14745, 16384, 1024, MemorySource::Global},
      {kIdB, "Same", 4096, 4096, 16384, 1024, MemorySource::Global},
  });
  EXPECT_EQ(list(), expected);

  // Raising the memory by hand hides a suggestion without answering it.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.performance.max_mem_allocation = 4096; });
  // At 4096 the requests for 2048 and 4096 are both met, so an equal amount is enough to hide one.
  // 14745 is still above it.
  EXPECT_EQ(list(), texts({{kIdA, "Same", 20000, 14745, 16384, 4096, MemorySource::Global}}));
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.performance.auto_mem_allocation = true; });
  // 3072 covers 2048 but not 4096, so B comes back beside A.
  EXPECT_EQ(list().size(), 2U) << "automatic allocation gives 3072";

  memory_fails_ = true;
  auto failed = run(list_memory_suggestions(handle()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to retrieve memory info");
}

TEST_F(MemorySuggestionCommandsTest, AnswersThatChangeNothing) {
  const fs::path dir = add(kIdA, "a");
  EXPECT_TRUE(answer(kIdA, 4096, true)) << "no suggestion";
  EXPECT_FALSE(fs::exists(dir / ".olvex-update"));

  suggest(dir, 4096, "Pack");
  const auto before = read_memory_suggestion(dir);
  // The stored amount is 4096, so an answer for 2048 does not match it: it reports success and is
  // dropped, whether it accepts or dismisses.
  for (const bool apply : {false, true}) EXPECT_TRUE(answer(kIdA, 2048, apply)) << "another amount";
  EXPECT_EQ(read_memory_suggestion(dir), before);
  EXPECT_EQ(map().at(kIdA).spec_game_config, std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "olvexcfg.json"));

  auto unknown = answer("00000000-0000-4000-8000-000000000000", 4096, false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "INSTANCE_NOT_FOUND_BY_ID");
}

TEST_F(MemorySuggestionCommandsTest, DismissingMarksItAnsweredAndTouchesNoSettings) {
  const fs::path dir = add(kIdA, "a");
  suggest(dir, 4096, "Pack");
  // Dismissing needs no memory figures.
  memory_fails_ = true;
  ASSERT_TRUE(answer(kIdA, 4096, false));
  EXPECT_EQ(read_memory_suggestion(dir)->answered_mb, 4096U);
  // Switched back first, because a failing query would also make list() return an empty vector.
  memory_fails_ = false;
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(map().at(kIdA).use_spec_game_config);
  EXPECT_FALSE(fs::exists(dir / "olvexcfg.json"));
}

TEST_F(MemorySuggestionCommandsTest, AcceptingGivesTheInstanceItsOwnCappedMaximum) {
  const fs::path dir = add(kIdA, "a");
  suggest(dir, 20000, "Pack");
  // An unusual width shows that accepting copies the whole global configuration, not only its
  // memory fields.
  config([](launcher_config::LauncherConfig& c) { c.global_game_config.game_window.resolution.width = 1111; });
  const launcher_config::GameConfig before = global();

  memory_fails_ = true;
  auto failed = answer(kIdA, 20000, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to retrieve memory info");
  // The query fails before any setting changes, and the same answer can be given again below.
  EXPECT_FALSE(map().at(kIdA).use_spec_game_config);
  memory_fails_ = false;

  ASSERT_TRUE(answer(kIdA, 20000, true));
  const Instance accepted = map().at(kIdA);
  ASSERT_TRUE(accepted.use_spec_game_config);
  launcher_config::GameConfig own = before;
  own.performance.auto_mem_allocation = false;
  own.performance.max_mem_allocation = 14745;
  EXPECT_EQ(accepted.spec_game_config, own);
  Instance stored = stored_record(dir);
  // Set by hand so that the comparison does not depend on what the file gives for this field.
  stored.game_dir = "Main";
  EXPECT_EQ(stored, accepted);
  // The answer records the 20000 that was asked, not the 14745 that was set.
  EXPECT_EQ(read_memory_suggestion(dir)->answered_mb, 20000U);
  EXPECT_EQ(global(), before);
  EXPECT_FALSE(fs::exists(tmp_ / "olvex.conf.json")) << "the launcher's settings are not written";

  // A later release asking for another amount opens it again, and it is measured against the
  // instance's own settings now.
  record_memory_suggestion(RecommendedMemory{"2.0", 16000, MemorySuggestionSource::Manifest}, dir, "Pack");
  EXPECT_EQ(read_memory_suggestion(dir)->answered_mb, std::nullopt);
  // 16000 is also cut to 14745, which equals the maximum accepted earlier.
  EXPECT_TRUE(list().empty()) << "the instance already gets the capped amount";
  {
    // The inner scope releases the map's lock before list() runs the command on the same
    // instances.
    auto map = handle().state<ManagedInstanceMap>().lock();
    (*map)->at(kIdA).spec_game_config->performance.max_mem_allocation = 2048;
  }
  EXPECT_EQ(list(), texts({{kIdA, "Pack", 16000, 14745, 16384, 2048, MemorySource::Instance}}));
}

TEST_F(MemorySuggestionCommandsTest, AFailedSaveLeavesTheSuggestionOpen) {
  const fs::path dir = add(kIdA, "a");
  suggest(dir, 4096, "Pack");
  // A folder where the instance's file belongs cannot be read, so it is not replaced.
  fs::create_directories(dir / "olvexcfg.json" / "x");
  auto failed = answer(kIdA, 4096, true);
  ASSERT_FALSE(failed);
  // That code reports a failed write of the answer, so this error has to come from the settings
  // save before it.
  EXPECT_NE(failed.error().message, "FILE_OPERATION_ERROR");
  EXPECT_FALSE(failed.error().message.empty());
  EXPECT_EQ(read_memory_suggestion(dir)->answered_mb, std::nullopt);
  // The instance in memory keeps the new settings.
  ASSERT_TRUE(map().at(kIdA).spec_game_config);
  EXPECT_EQ(map().at(kIdA).spec_game_config->performance.max_mem_allocation, 4096U);
}

TEST_F(MemorySuggestionCommandsTest, AnAnswerThatCannotBeWrittenIsAFileOperationError) {
  const fs::path dir = add(kIdA, "a");
  suggest(dir, 4096, "Pack");
  // A folder in the temporary file's place cannot be cleared away, so no answer is written.
  fs::create_directories(dir / ".olvex-update" / "memory-suggestion.json.tmp" / "x");
  // Dismissing goes first. Its failure leaves the suggestion open, so accepting still finds it.
  for (const bool apply : {false, true}) {
    auto failed = answer(kIdA, 4096, apply);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "FILE_OPERATION_ERROR");
    EXPECT_EQ(read_memory_suggestion(dir)->answered_mb, std::nullopt);
  }
  // When accepting, the settings were saved before the answer failed.
  EXPECT_EQ(stored_record(dir).spec_game_config->performance.max_mem_allocation, 4096U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
