// Memory suggestions below the commands: what a release recommends, the suggestion file's exact
// form and strict reading, the answer that survives a re-recording only for the same amount,
// writes refused or cut off at every step, the list entry of an instance and what accepting
// does to its settings.

#include "instance/modpack_update/workspace/memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "step_faults.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::memory_test {
namespace {

namespace fs = std::filesystem;
using testing::write;

constexpr std::uint64_t kMiB = 1024 * 1024;

fs::path suggestion_file(const fs::path& instance) { return instance / ".olvex-update" / "memory-suggestion.json"; }

// Opened as binary and read whole, so comparisons see the exact bytes of the file.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a release with only the fields that matter for memory. Without cfg the release has no
// component pack at all, which is a different state from a pack with an empty settings map.
StoredRemoteModpack release_with(std::optional<std::uint32_t> manifest_mb,
                                 std::optional<std::map<std::string, std::string>> cfg) {
  StoredRemoteModpack release;
  release.version_id = "41";
  release.label = "1.4.0";
  release.recommended_memory_mb = manifest_mb;
  if (cfg) {
    release.component_pack.emplace();
    release.component_pack->instance_cfg = *cfg;
  }
  return release;
}

// Puts amount and source into one string, such as "2048 instanceCfg", so the table needs a single
// column for the result.
std::string outcome(const std::optional<RecommendedMemory>& memory) {
  if (!memory) return "none";
  // The version shown to the user is the label "1.4.0", not the version id "41".
  EXPECT_EQ(memory->pack_version, "1.4.0");
  return std::to_string(memory->suggested_mb) +
         (memory->source == MemorySuggestionSource::Manifest ? " manifest" : " instanceCfg");
}

// A manifest amount other than 0 wins outright. Otherwise the pack's settings count, but only when
// OverrideMemory is "true" in any letter case with blanks trimmed; then MaxMemAlloc decides, and
// MinMemAlloc steps in when the maximum is 0 or does not parse.
TEST(RecommendedMemoryTest, TheManifestFirstThenTheComponentPacksSettings) {
  using Cfg = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> manifest_mb;
    std::optional<Cfg> cfg;
    const char* expected;
  };
  // Amounts are unsigned 32-bit numbers with at most one plus sign. 4294967296 is one too large
  // and does not parse, so the minimum of 4294967295, the largest that fits, is taken. "1 024"
  // fails because only outer blanks are trimmed, and with "+" as the maximum nothing is left to
  // recommend.
  const std::vector<Case> cases = {
      {"manifest", 6144, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "2048"}}, "6144 manifest"},
      {"manifest 0 falls through", 0, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "2048"}}, "2048 instanceCfg"},
      {"manifest 0, no pack", 0, std::nullopt, "none"},
      {"nothing at all", std::nullopt, std::nullopt, "none"},
      {"plus sign", std::nullopt, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "+512"}}, "512 instanceCfg"},
      {"TRUE with blanks, value with blanks", std::nullopt,
       Cfg{{"OverrideMemory", " TRUE "}, {"MaxMemAlloc", "\t3072 "}}, "3072 instanceCfg"},
      {"Unicode blanks", std::nullopt, Cfg{{"OverrideMemory", "\u00a0True\u3000"}, {"MaxMemAlloc", "1024"}},
       "1024 instanceCfg"},
      {"yes is not true", std::nullopt, Cfg{{"OverrideMemory", "yes"}, {"MaxMemAlloc", "2048"}}, "none"},
      {"1 is not true", std::nullopt, Cfg{{"OverrideMemory", "1"}, {"MaxMemAlloc", "2048"}}, "none"},
      {"false", std::nullopt, Cfg{{"OverrideMemory", "false"}, {"MaxMemAlloc", "2048"}}, "none"},
      {"no override key", std::nullopt, Cfg{{"MaxMemAlloc", "2048"}}, "none"},
      {"key case matters", std::nullopt, Cfg{{"overridememory", "true"}, {"MaxMemAlloc", "2048"}}, "none"},
      {"-1 does not parse", std::nullopt, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "-1"}, {"MinMemAlloc", "768"}},
       "768 instanceCfg"},
      {"0 lets the minimum decide", std::nullopt,
       Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "0"}, {"MinMemAlloc", "+1536"}}, "1536 instanceCfg"},
      {"abc lets the minimum decide", std::nullopt,
       Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "abc"}, {"MinMemAlloc", "640"}}, "640 instanceCfg"},
      {"over 32 bits", std::nullopt,
       Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "4294967296"}, {"MinMemAlloc", "4294967295"}},
       "4294967295 instanceCfg"},
      {"lone signs and inner blanks", std::nullopt,
       Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "+"}, {"MinMemAlloc", "1 024"}}, "none"},
      {"both zero", std::nullopt, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "0"}, {"MinMemAlloc", "0"}}, "none"},
      {"double sign", std::nullopt, Cfg{{"OverrideMemory", "true"}, {"MaxMemAlloc", "++512"}}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(recommended_memory_mb(release_with(c.manifest_mb, c.cfg))), c.expected) << c.name;
  }
}

// Each test gets its own instance folder. Recording and reading go through the real functions,
// while file() lets a test look at or damage the bytes on disk.
class MemorySuggestionFileTest : public ::testing::Test {
 protected:
  // Recording returns no result, so a failure shows only in the log and in what the file holds
  // afterwards.
  void record(std::uint32_t mb, const char* label = "1.4.0", std::string_view name = "Pack",
              MemorySuggestionSource source = MemorySuggestionSource::Manifest) {
    record_memory_suggestion(RecommendedMemory{label, mb, source}, dir_.path(), name);
  }
  std::optional<MemorySuggestion> read() { return read_memory_suggestion(dir_.path()); }
  fs::path file() const { return suggestion_file(dir_.path()); }

  test::TempDir dir_;
};

TEST_F(MemorySuggestionFileTest, WrittenPrettyInMemberOrderAndReadBack) {
  record(6144, "1.4.0", "Kelm Pack", MemorySuggestionSource::InstanceCfg);
  // The exact layout: two spaces of indentation, a fixed member order, an unanswered suggestion
  // written as null and not left out, and no newline at the end.
  EXPECT_EQ(read_bytes(file()),
            "{\n  \"suggestedMb\": 6144,\n  \"source\": \"instanceCfg\",\n  \"packName\": \"Kelm Pack\",\n"
            "  \"packVersion\": \"1.4.0\",\n  \"answeredMb\": null\n}");
  EXPECT_EQ(read(), (MemorySuggestion{6144, MemorySuggestionSource::InstanceCfg, "Kelm Pack", "1.4.0", std::nullopt}));
  EXPECT_FALSE(testing::holds_temporary(file().parent_path()));
}

// Unknown members and outer white space are tolerated and answeredMb may be absent or null.
// Everything else has to fit exactly: a repeated member, a wrong type, a number outside 32 bits or
// text after the object makes the whole file unreadable, and no part of it is used.
TEST_F(MemorySuggestionFileTest, ReadingIsStrict) {
  // The four required members without braces, so a case can append members or leave the object
  // open.
  const std::string members = R"("suggestedMb": 4096, "source": "manifest", "packName": "P", "packVersion": "1")";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> answered;  // when it reads
    bool reads;
  };
  const std::vector<Case> cases = {
      {"unanswered, no answer member", "{" + members + "}", std::nullopt, true},
      {"answer null", "{" + members + R"(, "answeredMb": null})", std::nullopt, true},
      {"answered", "{" + members + R"(, "answeredMb": 4096})", 4096, true},
      {"unknown members skipped", "{" + members + R"(, "note": {"x": [1]}, "answeredMb": 2048})", 2048, true},
      {"white space around", " \n{" + members + "}\r\n\t", std::nullopt, true},
      {"duplicate member", "{" + members + R"(, "suggestedMb": 4096})", std::nullopt, false},
      {"duplicate answer", "{" + members + R"(, "answeredMb": null, "answeredMb": 1})", std::nullopt, false},
      {"amount as text", R"({"suggestedMb": "4096", "source": "manifest", "packName": "P", "packVersion": "1"})",
       std::nullopt, false},
      {"negative answer", "{" + members + R"(, "answeredMb": -1})", std::nullopt, false},
      {"answer over 32 bits", "{" + members + R"(, "answeredMb": 4294967296})", std::nullopt, false},
      {"fractional amount", R"({"suggestedMb": 4096.5, "source": "manifest", "packName": "P", "packVersion": "1"})",
       std::nullopt, false},
      {"unknown source", R"({"suggestedMb": 4096, "source": "Manifest", "packName": "P", "packVersion": "1"})",
       std::nullopt, false},
      {"missing packVersion", R"({"suggestedMb": 4096, "source": "manifest", "packName": "P"})", std::nullopt, false},
      {"trailing object", "{" + members + "}{}", std::nullopt, false},
      {"trailing byte", "{" + members + "}x", std::nullopt, false},
      {"cut off", "{" + members, std::nullopt, false},
      {"an array", "[4096]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so a text that must not read also shows that nothing is
    // remembered from the case before.
    write(file(), c.text);
    const auto seen = read();
    // Stops the test on a mismatch and prints the case. The amount checked below is 4096 in every
    // case that reads.
    ASSERT_EQ(seen.has_value(), c.reads) << c.name;
    if (seen) {
      EXPECT_EQ(seen->suggested_mb, 4096U) << c.name;
      EXPECT_EQ(seen->answered_mb, c.answered) << c.name;
    }
  }
  fs::remove(file());
  EXPECT_FALSE(read());
  // A folder under the file's name can't be read and gives no suggestion, the same answer as for a
  // missing file.
  fs::create_directories(file());
  EXPECT_FALSE(read()) << "a folder in the file's place";
}

// Recording reads the earlier file first and keeps its answer only if that file suggested the same
// amount. Source, label and pack name always come from the new recording.
TEST_F(MemorySuggestionFileTest, AnAnswerSurvivesOnlyForTheSameAmount) {
  // Recording alone never answers a suggestion, so the answer of 4096 is stored by writing the
  // full record directly.
  record(4096, "1.0", "Old name");
  ASSERT_TRUE(write_memory_suggestion(dir_.path(), {4096, MemorySuggestionSource::Manifest, "Old name", "1.0", 4096}));

  // Same amount from another source, label and name: only the answer carries over.
  record(4096, "1.1", "New name", MemorySuggestionSource::InstanceCfg);
  EXPECT_EQ(read(), (MemorySuggestion{4096, MemorySuggestionSource::InstanceCfg, "New name", "1.1", 4096}));

  // The amount goes from 4096 to 6144, so the old answer no longer fits the question and is
  // dropped.
  record(6144, "1.2", "New name");
  EXPECT_EQ(read(), (MemorySuggestion{6144, MemorySuggestionSource::Manifest, "New name", "1.2", std::nullopt}));
  // Back to the earlier amount: the answer was dropped with the change and stays dropped.
  record(4096, "1.3", "New name");
  // The file before this call suggested 6144 without an answer. Only the latest file is consulted,
  // so there is no history from which the answer to 4096 could return.
  EXPECT_EQ(read()->answered_mb, std::nullopt);

  // An answer given for another amount than the one suggested does not carry over as answered.
  ASSERT_TRUE(write_memory_suggestion(dir_.path(), {4096, MemorySuggestionSource::Manifest, "P", "1.3", 2048}));
  // The comparison is between the old and the new suggested amount, here 4096 both times; the
  // stored answer of 2048 is not compared and is copied unchanged. It doesn't silence the
  // suggestion, because the list entry is hidden only when the answer equals the suggested amount.
  record(4096, "1.4");
  EXPECT_EQ(read()->answered_mb, 2048U);

  // A damaged file is replaced and carries nothing over.
  write(file(), R"({"suggestedMb": 4096, "answeredMb": 4096})");
  // The damaged file names the same amount and an answer, but it lacks required members. It can't
  // be read as a whole, so its answer is ignored and a complete file takes its place.
  record(4096, "1.5");
  EXPECT_EQ(read(), (MemorySuggestion{4096, MemorySuggestionSource::Manifest, "Pack", "1.5", std::nullopt}));

  // A release without a recommendation removes the file, and a missing file is fine.
  record_memory_suggestion(std::nullopt, dir_.path(), "Pack");
  EXPECT_FALSE(fs::exists(file()));
  // The captured log lines outlive single calls, so they are cleared to see only what removing a
  // missing file logs, which is nothing.
  apply::testing::LogLines::get().clear();
  record_memory_suggestion(std::nullopt, dir_.path(), "Pack");
  EXPECT_TRUE(apply::testing::LogLines::get().with("memory suggestion").empty());
}

// A refused write must leave the earlier bytes alone. The direct write returns the error, whereas
// recording turns it into a warning, so a failed suggestion does not reach the caller as an error.
TEST_F(MemorySuggestionFileTest, AReadOnlyWorkspaceKeepsTheOldFileAndIsLogged) {
  record(4096, "1.0");
  const std::string before = read_bytes(file());
  const bool root = ::geteuid() == 0;
  // Permissions do not bind the root user: there the file system's refusal is injected.
  utils::StepFaultFileOps read_only(1, utils::StepFaultFileOps::Mode::Stop, EROFS);
  utils::FileOps& ops = root ? static_cast<utils::FileOps&>(read_only) : utils::system_file_ops();
  // Read and search without write permission: the old file can still be read, but no entry in the
  // folder can be created, replaced or removed.
  if (!root) fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

  auto written = write_memory_suggestion(dir_.path(), {8192, MemorySuggestionSource::Manifest, "P", "2.0", std::nullopt}, ops);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "FILE_OPERATION_ERROR");

  apply::testing::LogLines::get().clear();
  record_memory_suggestion(RecommendedMemory{"2.0", 8192, MemorySuggestionSource::Manifest}, dir_.path(), "P", ops);
  // Without a recommendation the file would be removed, which changes the folder just as a write
  // does and is refused for the same reason.
  record_memory_suggestion(std::nullopt, dir_.path(), "P", ops);
  const auto warnings = apply::testing::LogLines::get().with("modpack memory suggestion not recorded: FILE_OPERATION_ERROR");
  // One warning for the refused write and one for the refused removal. The direct write above adds
  // none, since the log was cleared after it.
  EXPECT_EQ(warnings.size(), 2U);
  for (const std::string& line : warnings) EXPECT_NE(line.find("[WARN]"), std::string::npos) << line;

  // Gives write permission back, without which the folder's contents could not be deleted at the
  // end of the test.
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(read_bytes(file()), before);
  EXPECT_FALSE(testing::holds_temporary(file().parent_path()));
}

TEST_F(MemorySuggestionFileTest, AWriteCutOffAtAnyStepLeavesTheOldOrTheNewFile) {
  // The old record carries an answer and the new one does not, and amount, source and version
  // differ as well. A blend of the two would match neither expectation.
  const MemorySuggestion old_record{4096, MemorySuggestionSource::Manifest, "P", "1.0", 4096};
  const MemorySuggestion new_record{8192, MemorySuggestionSource::InstanceCfg, "P", "2.0", std::nullopt};
  // Two starting states are covered: an existing record, written anew before a run, and an
  // instance without its workspace folder. In the second one the folder must be made too, and a
  // cut-off may leave no readable suggestion.
  testing::expect_old_or_new_at_every_step<MemorySuggestion>(
      [&] { ASSERT_TRUE(write_memory_suggestion(dir_.path(), old_record)); },
      [&](utils::FileOps& ops) { return static_cast<bool>(write_memory_suggestion(dir_.path(), new_record, ops)); },
      [&] { return read(); }, old_record, new_record, file().parent_path());
  // Into an instance that has no ".olvex-update" yet.
  testing::expect_old_or_new_at_every_step<MemorySuggestion>(
      [&] { fs::remove_all(file().parent_path()); },
      [&](utils::FileOps& ops) { return static_cast<bool>(write_memory_suggestion(dir_.path(), new_record, ops)); },
      [&] { return read(); }, std::nullopt, new_record, file().parent_path());
}

// An instance using the global settings or its own, with a suggestion file.
struct ItemCase {
  const char* name;
  bool global_auto;
  std::uint32_t global_mb;
  // Empty when the instance has no settings of its own; use_own below says separately whether they
  // are in use.
  std::optional<std::pair<bool, std::uint32_t>> own;  // auto, max
  bool use_own;
  std::uint32_t suggested;
  std::optional<std::uint32_t> answered;
  std::uint64_t total_bytes;
  const char* expected;  // "none" or "capped total current source"
};

// An entry is shown when the capped amount differs from the current memory and has not been
// answered. The current memory comes from the instance's own settings if they are in use, else
// from the global ones; with automatic allocation it is the system's suggested amount, and the
// configured maximum is ignored.
TEST(MemorySuggestionItemTest, CurrentMemoryCapAndAnswers) {
  // 16 GiB in bytes, which the entries show as a total of 16384 MiB.
  constexpr std::uint64_t k16G = 17'179'869'184;
  // The cap is 90 percent of the whole MiB, rounded down: 16384 * 0.9 = 14745.6 gives 14745, and
  // 9999 * 0.9 = 8999.1 gives 8999. A suggestion of 200 is raised to the lower bound of 256. A
  // current maximum of 14745 hides a suggestion of 16384, because the capped amount is what
  // counts.
  const std::vector<ItemCase> cases = {
      {"global fixed", false, 2048, std::nullopt, false, 4096, std::nullopt, k16G, "4096 16384 2048 global"},
      {"capped to 90 percent", false, 2048, std::nullopt, false, 16384, std::nullopt, k16G, "14745 16384 2048 global"},
      {"raised to 256", false, 128, std::nullopt, false, 200, std::nullopt, k16G, "256 16384 128 global"},
      {"a part MiB of the total is dropped", false, 1024, std::nullopt, false, 9500, std::nullopt, 9999 * kMiB + kMiB - 1,
       "8999 9999 1024 global"},
      {"auto, from the suggested allocation", true, 9999, std::nullopt, false, 8192, std::nullopt, k16G,
       "8192 16384 3072 auto"},
      {"own fixed", true, 1024, std::pair{false, 1536u}, true, 4096, std::nullopt, k16G, "4096 16384 1536 instance"},
      {"own auto", false, 1024, std::pair{true, 9999u}, true, 4096, std::nullopt, k16G, "4096 16384 3072 auto"},
      {"own settings not in use", false, 1024, std::pair{false, 8192u}, false, 4096, std::nullopt, k16G,
       "4096 16384 1024 global"},
      {"already as much", false, 4096, std::nullopt, false, 4096, std::nullopt, k16G, "none"},
      {"already the capped amount", false, 14745, std::nullopt, false, 16384, std::nullopt, k16G, "none"},
      {"answered", false, 1024, std::nullopt, false, 4096, 4096, k16G, "none"},
      {"answered for another amount", false, 1024, std::nullopt, false, 4096, 2048, k16G, "4096 16384 1024 global"},
  };
  for (const ItemCase& c : cases) {
    const test::TempDir dir;
    launcher_config::GameConfig global;
    global.performance.auto_mem_allocation = c.global_auto;
    global.performance.max_mem_allocation = c.global_mb;
    Instance instance;
    instance.id = "id-1";
    instance.version_path = dir.path();
    instance.use_spec_game_config = c.use_own;
    if (c.own) {
      // Filled in even when the case does not use them, so the "not in use" case can show that
      // their 8192 is passed over for the global 1024.
      instance.spec_game_config.emplace();
      instance.spec_game_config->performance.auto_mem_allocation = c.own->first;
      instance.spec_game_config->performance.max_mem_allocation = c.own->second;
    }
    // Written directly and not recorded, as recording could not set the answer that some cases
    // need.
    ASSERT_TRUE(write_memory_suggestion(dir.path(), {c.suggested, MemorySuggestionSource::Manifest, "Pack", "1", c.answered}));
    // The last value is the allocation the system suggests, 3072.5 MiB; the half is dropped, which
    // gives the 3072 in the automatic cases.
    const platform::MemoryInfo memory{c.total_bytes, 0, 3072 * kMiB + kMiB / 2};
    const auto item = memory_suggestion_item(global, memory, instance);
    std::string seen = "none";
    if (item) {
      EXPECT_EQ(item->instance_id, "id-1");
      EXPECT_EQ(item->pack_name, "Pack");
      // The entry keeps the amount as it was recorded beside the capped one, so a suggestion of
      // 16384 stays visible next to 14745.
      EXPECT_EQ(item->suggested_mb, c.suggested);
      const char* source = item->current_source == MemorySource::Auto       ? "auto"
                           : item->current_source == MemorySource::Instance ? "instance"
                                                                            : "global";
      seen = std::to_string(item->capped_mb) + " " + std::to_string(item->total_mb) + " " +
             std::to_string(item->current_mb) + " " + source;
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
  // Without a file there is nothing to list.
  const test::TempDir empty;
  Instance instance;
  instance.version_path = empty.path();
  EXPECT_FALSE(memory_suggestion_item({}, {k16G, 0, 0}, instance));
}

TEST(MemorySuggestionItemTest, SerializedCompactInTableOrder) {
  // All numbers differ, so two members swapped in the output would show. The serializer takes them
  // as they are and computes no cap of its own.
  const MemorySuggestionItem item{"i", "P", 12000, 7372, 8192, 2048, MemorySource::Auto};
  EXPECT_EQ(memory_suggestion_item_serialize(item),
            R"({"instanceId":"i","packName":"P","suggestedMb":12000,"cappedMb":7372,"totalMb":8192,"currentMb":2048,"currentSource":"auto"})");
}

// Accepting an amount always ends with own settings in use, automatic allocation off and the
// maximum set. What differs is the base: own settings that are in use are kept, in all other cases
// the global ones are copied first.
TEST(ApplyMemoryToInstanceTest, OwnSettingsGetAFixedMaximum) {
  launcher_config::GameConfig global;
  global.performance.auto_mem_allocation = true;
  global.performance.max_mem_allocation = 1024;
  // A width that has nothing to do with memory shows whether the whole configuration was copied or
  // only the memory fields.
  global.game_window.resolution.width = 1111;

  // An instance on the global settings gets its own copy of them.
  Instance on_global;
  // The instance starts without own settings, so they have to be created from the global ones
  // before the memory is set.
  apply_memory_to_instance(on_global, global, 3000);
  ASSERT_TRUE(on_global.spec_game_config);
  EXPECT_TRUE(on_global.use_spec_game_config);
  launcher_config::GameConfig expected = global;
  expected.performance.auto_mem_allocation = false;
  expected.performance.max_mem_allocation = 3000;
  EXPECT_EQ(*on_global.spec_game_config, expected);

  // Own settings that are not in use are replaced by the global ones.
  Instance unused = on_global;
  unused.use_spec_game_config = false;
  // The unused settings differ from the global ones in their width. After the call it must be 1111
  // again, so old settings the user had switched off do not come back to life.
  unused.spec_game_config->game_window.resolution.width = 800;
  apply_memory_to_instance(unused, global, 2000);
  expected.performance.max_mem_allocation = 2000;
  EXPECT_EQ(*unused.spec_game_config, expected);
  EXPECT_TRUE(unused.use_spec_game_config);

  // Own settings in use keep everything but the memory.
  Instance own = on_global;
  own.spec_game_config->game_window.resolution.width = 800;
  // Automatic allocation is on in the instance's own settings; it has to be switched off, or the
  // accepted 5000 would have no effect.
  own.spec_game_config->performance.auto_mem_allocation = true;
  apply_memory_to_instance(own, global, 5000);
  // The width of 800 survives here, unlike in the case above, because these settings were in use.
  EXPECT_EQ(own.spec_game_config->game_window.resolution.width, 800U);
  EXPECT_FALSE(own.spec_game_config->performance.auto_mem_allocation);
  EXPECT_EQ(own.spec_game_config->performance.max_mem_allocation, 5000U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::memory_test
