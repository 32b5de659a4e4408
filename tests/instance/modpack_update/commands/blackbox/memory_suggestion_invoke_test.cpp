// The memory suggestion commands of the real launcher through `olvex invoke`, each call a fresh
// process, on suggestion files laid into instances of the fixture game directory: the list
// measured against this machine's memory, a dismissal, and an acceptance that changes the
// instance's own "olvexcfg.json" and never the launcher's settings file; then the same through one
// `olvex host` session.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "instance/modpack_update/workspace/memory.hpp"
#include "platform/system_resources.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// Puts memory suggestion files into instances and checks how the launcher lists them and how an
// answer changes the files. A suggestion is listed until it is answered with its own amount;
// accepting also writes the capped amount into the instance's settings. The one-shot test compares
// the files after each process has ended, while the session test asks the running launcher itself.
// Expected values are computed from this machine's memory, so they hold on machines of different
// sizes.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The constructor already runs one list command, so a broken launcher setup shows up before a test
// body begins.
class MemorySuggestionInvokeTest : public ::testing::Test {
 protected:
  MemorySuggestionInvokeTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    fabric_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    vanilla_ = test::fixture_version_path(game_dir_, test::kFixtureVanilla);
    // The first scan may settle the fixture's records: done before anything is compared.
    EXPECT_EQ(invoke("list_memory_suggestions", json::Value::object()), (std::pair{true, json::Value::array()}));
  }

  // Gives success, meaning exit code 0, and the parsed answer. Unparsable output fails the test
  // and yields an empty value.
  std::pair<bool, json::Value> invoke(const std::string& command, const json::Value& payload) {
    auto result = test::run_launcher({"invoke", command, json::to_compact_string(payload)}, home_,
                                     {{"XDG_DATA_HOME", data_home_.string()}});
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.out << result.err;
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed) << result.out << result.err;
    return {result.exit_code == 0, parsed ? std::move(*parsed) : json::Value()};
  }
  // The amount tells the launcher which suggestion is being answered, so it has to equal the
  // stored one; apply chooses between accepting and dismissing.
  std::pair<bool, json::Value> answer(std::string_view id, std::uint32_t mb, bool apply) {
    return invoke("answer_memory_suggestion",
                  json::Value::object({{"instanceId", json::Value(std::string(id))},
                                       {"suggestedMb", json::Value(static_cast<std::uint64_t>(mb))},
                                       {"apply", json::Value(apply)}}));
  }
  // Checks for success itself, so callers can compare the value directly.
  json::Value list() {
    auto [ok, value] = invoke("list_memory_suggestions", json::Value::object());
    EXPECT_TRUE(ok) << json::to_compact_string(value);
    return value;
  }

  test::TempDir tmp_;
  test::TempHome home_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path fabric_;
  fs::path vanilla_;
};

// Dismisses one suggestion and accepts the other, so the list shrinks from two to none.
TEST_F(MemorySuggestionInvokeTest, ListDismissAndAccept) {
  // As much as the machine can give: capped to 90 percent of it, above what automatic
  // allocation (the fixture's default) gives.
  constexpr std::uint32_t kAll = 4'294'967'295;
  // The pack names run against the order of writing: "Alpha" is written second and expected first
  // in the list.
  ASSERT_TRUE(write_memory_suggestion(fabric_, {kAll, MemorySuggestionSource::Manifest, "Zeta", "1.0", std::nullopt}));
  ASSERT_TRUE(write_memory_suggestion(vanilla_, {kAll, MemorySuggestionSource::InstanceCfg, "Alpha", "2.0", std::nullopt}));
  const auto status = platform::read_memory_status();
  ASSERT_TRUE(status);
  // Bytes to whole mebibytes, rounding down: 17179869184 bytes give 16384.
  const std::uint64_t total_mb = status->total / (1024 * 1024);
  // Uses the project's own capping function, so the rounding is the same on both sides.
  const std::uint32_t capped = capped_memory_mb(kAll, total_mb);

  const json::Value listed = list();
  ASSERT_TRUE(listed.is_array()) << json::to_compact_string(listed);
  ASSERT_EQ(listed.as_array().size(), 2U) << json::to_compact_string(listed);
  const json::Value& first = listed.as_array()[0];
  EXPECT_EQ(first.find("instanceId")->as_string(), test::kFixtureVanilla.id);
  EXPECT_EQ(first.find("packName")->as_string(), "Alpha");
  // The list carries the raw amount next to the capped one, and the raw one is what an answer must
  // send back.
  EXPECT_EQ(first.find("suggestedMb")->as_u64(), kAll);
  EXPECT_EQ(first.find("cappedMb")->as_u64(), capped);
  EXPECT_EQ(first.find("totalMb")->as_u64(), total_mb);
  // The suggestion has to offer more than the instance gets at present.
  EXPECT_LT(first.find("currentMb")->as_u64(), capped);
  EXPECT_EQ(first.find("currentSource")->as_string(), "auto");
  EXPECT_EQ(listed.as_array()[1].find("instanceId")->as_string(), test::kFixtureFabric.id);

  // An answer for another amount changes nothing; a dismissal marks the file answered.
  EXPECT_EQ(answer(test::kFixtureVanilla.id, 1024, false), (std::pair{true, json::Value()}));
  EXPECT_EQ(list().as_array().size(), 2U);
  EXPECT_EQ(answer(test::kFixtureVanilla.id, kAll, false), (std::pair{true, json::Value()}));
  // The file keeps the raw amount that was answered, not the capped one.
  EXPECT_EQ(read_memory_suggestion(vanilla_)->answered_mb, kAll);

  const fs::path launcher_config = data_home_ / "Olvex" / "olvex.conf.json";
  // Read just before the acceptance, so a difference found later can come only from the steps
  // after this.
  const std::string config_before = file_bytes(launcher_config);
  EXPECT_EQ(answer(test::kFixtureFabric.id, kAll, true), (std::pair{true, json::Value()}));
  auto record = json::parse(file_bytes(fabric_ / "olvexcfg.json"));
  ASSERT_TRUE(record);
  // Without this switch the instance's own settings would not be marked as the ones in use.
  EXPECT_TRUE(record->find("useSpecGameConfig")->as_bool());
  const json::Value* performance = record->find("specGameConfig")->find("performance");
  ASSERT_NE(performance, nullptr);
  // Automatic allocation has to be off for the fixed maximum to count.
  EXPECT_FALSE(performance->find("autoMemAllocation")->as_bool());
  // The amount written is the capped one, although the answer named the raw one.
  EXPECT_EQ(performance->find("maxMemAllocation")->as_u64(), capped);
  EXPECT_EQ(read_memory_suggestion(fabric_)->answered_mb, kAll);
  EXPECT_EQ(file_bytes(launcher_config), config_before);
  // One suggestion was dismissed and the other accepted, and neither is offered again.
  EXPECT_EQ(list(), json::Value::array());

  EXPECT_EQ(answer("00000000-0000-4000-8000-000000000000", kAll, true),
            (std::pair{false, json::Value(std::string("INSTANCE_NOT_FOUND_BY_ID"))}));
}

// Accepts in a running session and checks that its own settings query shows the new value without
// a restart.
TEST_F(MemorySuggestionInvokeTest, OneHostSessionListsAndAccepts) {
  test::HostDriver::Options options;
  // The start-up work loads the game directories and their instances.
  options.background_tasks = true;
  options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
  test::HostDriver host(options);
  // Written while the host is already running; the amount still fits the 32-bit field, whose
  // largest value is 4294967295.
  ASSERT_TRUE(write_memory_suggestion(fabric_, {4'000'000'000u, MemorySuggestionSource::Manifest, "Pack", "1.0", std::nullopt}));
  test::HostDriver::Answer listed;
  // Waits until the instances are loaded and the one suggestion is listed.
  ASSERT_TRUE(test::eventually([&] {
    listed = host.call("list_memory_suggestions");
    return listed.ok && listed.value.is_array() && listed.value.as_array().size() == 1;
  })) << json::to_compact_string(listed.value) << host.err_text();
  // Taken from the launcher's list, to be compared with the setting it stores on acceptance.
  const std::uint64_t capped = listed.value.as_array()[0].find("cappedMb")->as_u64();

  // Repeats the raw amount from the suggestion file, not the capped one.
  const json::Value args = json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))},
                                                {"suggestedMb", json::Value(std::uint64_t{4'000'000'000u})},
                                                {"apply", json::Value(true)}});
  const auto accepted = host.call("answer_memory_suggestion", args);
  EXPECT_TRUE(accepted.ok) << json::to_compact_string(accepted.value);
  EXPECT_EQ(accepted.value, json::Value());
  const auto after = host.call("list_memory_suggestions");
  EXPECT_EQ(after.value, json::Value::array());
  // The session's own settings query sees the instance's new maximum.
  const auto settings = host.call("retrieve_instance_game_config",
                                  json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}}));
  ASSERT_TRUE(settings.ok) << json::to_compact_string(settings.value);
  // Read through the session and not from the file, so settings still held in their old state
  // would fail here.
  EXPECT_EQ(settings.value.find("performance")->find("maxMemAllocation")->as_u64(), capped);
  EXPECT_FALSE(settings.value.find("performance")->find("autoMemAllocation")->as_bool());

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
