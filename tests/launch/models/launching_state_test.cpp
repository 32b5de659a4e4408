// The launching queue's entries: their JSON form, the names made from an id, lookups and
// removals by id, and the ids of launches made in one second.

#include "launch/models/launching_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/commands/launch_commands.hpp"
#include "launch/models/launch_error.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

LaunchingState state_with(std::uint64_t id, std::uint64_t step) {
  LaunchingState state;
  state.id = id;
  state.current_step = step;
  state.client_info.id = "1.20.1";
  return state;
}

TEST(LaunchingStateJson, NewEntryHasTenKeysInOrderWithEmptyLaterSteps) {
  const std::string text = launching_state_json(state_with(1700000000, kStepJavaChosen));
  const std::vector<std::string> keys{"\"id\":1700000000,",  "\"currentStep\":1,", "\"selectedJava\":{",
                                      "\"selectedInstance\":{", "\"gameConfig\":{",   "\"clientInfo\":{",
                                      "\"selectedPlayer\":null,", "\"authServerMeta\":null,",
                                      "\"fullCommand\":\"\",",   "\"pid\":0}"};
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << text;
    at = found + key.size();
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(text.ends_with(",\"authServerMeta\":null,\"fullCommand\":\"\",\"pid\":0}"));
}

TEST(LaunchingStateJson, PlayerTokensAreWrittenPlainAndAbsentMembersAsNull) {
  LaunchingState state = state_with(5, kStepPlayerValidated);
  account::PlayerInfo player;
  player.name = "Steve";
  player.player_type = account::PlayerType::ThirdParty;
  player.auth_server_url = "https://auth.example/api/yggdrasil";
  player.access_token = "token-at-rest-is-protected-not-here";
  player.gen_id();
  state.selected_player = player;
  state.auth_server_meta = R"({"meta":{}})";
  state.full_command = "java -jar x";
  state.pid = 4242;
  const std::string text = launching_state_json(state);
  EXPECT_NE(text.find("\"accessToken\":\"token-at-rest-is-protected-not-here\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"authAccount\":null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"refreshToken\":null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"playerType\":\"3rdparty\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"authServerMeta\":\"{\\\"meta\\\":{}}\""), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\"fullCommand\":\"java -jar x\",\"pid\":4242}")) << text;
  // The player's members come in the store file's order.
  const char* order[] = {"\"id\":\"Steve:", "\"name\":\"Steve\"", "\"uuid\":", "\"playerType\":", "\"authAccount\":",
                         "\"authServerUrl\":", "\"accessToken\":", "\"accessTokenExpires\":", "\"refreshToken\":",
                         "\"textures\":"};
  std::size_t at = text.find("\"selectedPlayer\":{");
  ASSERT_NE(at, std::string::npos);
  for (const char* key : order) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

TEST(LaunchingStateNames, DerivedFromTheDecimalId) {
  EXPECT_EQ(game_log_label(1700000123), "game_log_1700000123");
  EXPECT_EQ(game_log_relative_path(1700000123), "game/game_log_1700000123.log");
  EXPECT_EQ(game_error_label(1700000123), "game_error_1700000123");
  EXPECT_EQ(game_log_label(0), "game_log_0");
}

TEST(LaunchErrorText, EveryCodeIsItsBareName) {
  const std::pair<LaunchError, std::string_view> cases[] = {
      {LaunchError::LaunchInstanceInstalling, "LAUNCH_INSTANCE_INSTALLING"},
      {LaunchError::ModLoaderNotInstalled, "MOD_LOADER_NOT_INSTALLED"},
      {LaunchError::NoSuitableJava, "NO_SUITABLE_JAVA"},
      {LaunchError::SelectedJavaUnavailable, "SELECTED_JAVA_UNAVAILABLE"},
      {LaunchError::GameFilesIncomplete, "GAME_FILES_INCOMPLETE"},
      {LaunchError::SetProcessPriorityFailed, "SET_PROCESS_PRIORITY_FAILED"},
      {LaunchError::KillProcessFailed, "KILL_PROCESS_FAILED"},
      {LaunchError::LaunchingStateNotFound, "LAUNCHING_STATE_NOT_FOUND"},
      {LaunchError::AuthlibInjectorNotReady, "AUTHLIB_INJECTOR_NOT_READY"},
      {LaunchError::AuthServerNotFound, "AUTH_SERVER_NOT_FOUND"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(code_text(code), text);
    EXPECT_EQ(utils::OlvexError(code).message, text);
  }
}

TEST(LaunchingQueueLookup, FirstByIdFromTheFrontAndRemovalOfEveryMatch) {
  LaunchingQueue queue{state_with(10, 1), state_with(11, 2), state_with(10, 4), state_with(12, 1)};
  LaunchingState* found = find_launching_state(queue, 10);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->current_step, 1u);
  EXPECT_EQ(find_launching_state(queue, 99), nullptr);
  EXPECT_EQ(remove_launching_states(queue, 10), 2u);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].id, 11u);
  EXPECT_EQ(queue[1].id, 12u);
  EXPECT_EQ(remove_launching_states(queue, 10), 0u);
}

TEST(LaunchingIds, LaunchesInOneSecondGetDistinctRisingIds) {
  const std::uint64_t first = next_launching_id(2000000000);
  const std::uint64_t second = next_launching_id(2000000000);
  const std::uint64_t earlier_clock = next_launching_id(1000);
  EXPECT_GE(first, 2000000000u);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(earlier_clock, second + 1);
  EXPECT_EQ(next_launching_id(4000000000), 4000000000u);
}

TEST(RetrieveGameLaunchingState, AnswersACopyOfTheFirstMatchOrNotFound) {
  ManagedLaunchingQueue managed;
  {
    auto locked = managed.lock();
    ASSERT_TRUE(locked);
    (*locked)->push_back(state_with(20, kStepCheckingFiles));
    (*locked)->push_back(state_with(21, kStepJavaChosen));
  }
  auto stale = retrieve_game_launching_state(managed, 20);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->current_step, kStepCheckingFiles);
  auto missing = retrieve_game_launching_state(managed, 22);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "LAUNCHING_STATE_NOT_FOUND");
}

}  // namespace
}  // namespace olvex::launch
