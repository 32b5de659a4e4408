// A started game that never reaches its watcher does not run on unseen: ending it takes it out
// of the running games and kills and reaps it; once handed over it is left alone.

#include "launch/helpers/process_monitor/unwatched_game.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "launch/helpers/process_monitor/running_games.hpp"
#include "platform/game_process.hpp"
#include "runtime/runtime.hpp"

namespace olvex::launch {
namespace {

constexpr std::uint64_t kLaunchingId = 9100000001;

class UnwatchedGameTest : public ::testing::Test {
 protected:
  // A game that would run far longer than the test, in the running games as a launch puts it.
  std::shared_ptr<platform::GameProcess> start_game() {
    platform::GameProcessSpec program;
    program.argv = {"sleep", "300"};
    program.working_dir = "/";
    auto started = platform::GameProcess::start(program);
    EXPECT_TRUE(started) << started.error();
    if (!started) return nullptr;
    register_running_game(kLaunchingId, "Game", "inst-unwatched", *started);
    return *started;
  }

  void TearDown() override {
    if (game_ && !game_->reaped()) {
      (void)game_->kill_group();
      (void)game_->reap();
    }
    unregister_running_game(kLaunchingId);
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create({.workers = 2}).value();
  std::shared_ptr<platform::GameProcess> game_;
};

TEST_F(UnwatchedGameTest, EndingAnArmedGuardUnregistersKillsAndReapsTheGameBeforeItAnswers) {
  game_ = start_game();
  ASSERT_NE(game_, nullptr);
  UnwatchedGame unwatched(kLaunchingId, game_);
  ASSERT_TRUE(unwatched.armed());
  ASSERT_TRUE(runtime_->block_on(unwatched.end()));
  EXPECT_FALSE(unwatched.armed());
  EXPECT_EQ(running_game_process(kLaunchingId), nullptr);
  EXPECT_FALSE(instance_game_running("inst-unwatched"));
  EXPECT_TRUE(game_->reaped()) << "reaped by the time end() resumes its caller";
  // A second end finds nothing left to do.
  ASSERT_TRUE(runtime_->block_on(unwatched.end()));
}

TEST_F(UnwatchedGameTest, AnArmedGuardLeftWithoutEndingEndsTheGameOnDestruction) {
  game_ = start_game();
  ASSERT_NE(game_, nullptr);
  std::optional<UnwatchedGame> unwatched(std::in_place, kLaunchingId, game_);
  unwatched.reset();
  EXPECT_EQ(running_game_process(kLaunchingId), nullptr);
  EXPECT_TRUE(game_->reaped());
}

TEST_F(UnwatchedGameTest, AGameHandedOverKeepsRunningAndStaysInTheRunningGames) {
  game_ = start_game();
  ASSERT_NE(game_, nullptr);
  {
    UnwatchedGame unwatched(kLaunchingId, game_);
    unwatched.hand_over();
    EXPECT_FALSE(unwatched.armed());
    ASSERT_TRUE(runtime_->block_on(unwatched.end()));
  }
  EXPECT_EQ(running_game_process(kLaunchingId), game_);
  EXPECT_FALSE(game_->reaped());
  auto ended = game_->peek_exit();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_FALSE(ended->has_value()) << "the game still runs";
}

}  // namespace
}  // namespace olvex::launch
