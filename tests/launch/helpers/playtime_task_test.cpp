// The play-time task of a game in virtual time: what it adds to the instance and queues for the
// platform while the game runs and at its end, and how it carries on when the instance file or
// the instance is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "launch/helpers/playtime_fixture.hpp"
#include "launch/helpers/playtime_sync/playtime_sync.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "support/eventually.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launch::test {
namespace {

using namespace std::chrono_literals;
using olvex::test::eventually;

struct Game {
  std::shared_ptr<CompletionSignal> done = std::make_shared<CompletionSignal>();
  std::shared_ptr<ReadyTime> ready = std::make_shared<ReadyTime>();
  runtime::JoinHandle<void> task;
};

class PlaytimeTaskTest : public PlaytimeFixture {
 protected:
  // A game of the instance; ready at once unless told otherwise.
  Game& start(bool ready = true, std::optional<std::string> name = std::string("Campus Pack")) {
    auto& game = games_.emplace_back(std::make_unique<Game>());
    if (ready) game->ready->mark(time_.now());
    game->task = shell_.runtime->spawn(game_exit_playtime_task(handle_, kInstanceId, name, game->done, game->ready));
    settle();
    return *game;
  }
  // Every running game's task waits for its next tick.
  void settle() {
    std::size_t running = 0;
    for (const auto& game : games_) running += game->task.valid() && !game->task.is_finished() ? 1 : 0;
    ASSERT_TRUE(eventually([&] { return time_.sleepers() == running; })) << time_.sleepers() << " of " << running;
  }
  // Lets the game run on, one tick at a time.
  void play(std::chrono::seconds span) {
    for (auto passed = 0s; passed < span; passed += 10s) {
      time_.advance(10s);
      settle();
    }
  }
  void end(Game& game) {
    game.done->signal();
    ASSERT_TRUE(std::move(game.task).wait());
  }
  std::vector<std::uint64_t> reported_seconds() const {
    std::vector<std::uint64_t> out;
    for (const auto& report : reports()) out.push_back(report.find("seconds")->as_u64());
    return out;
  }

  std::vector<std::unique_ptr<Game>> games_;
};

TEST_F(PlaytimeTaskTest, TwentyFiveAndAHalfMinutesAreRecordedInTwoStepsAndTheRest) {
  Game& game = start();
  play(599s + 1s);
  ASSERT_EQ(play_time_events().size(), 1u) << "the check at 10 minutes records the first step";
  play(1530s - 600s);
  EXPECT_EQ(play_time_events().size(), 2u) << "the checks in between change nothing";
  end(game);

  const auto events = play_time_events();
  ASSERT_EQ(events.size(), 3u);
  const std::uint64_t totals[] = {700, 1300, 1630};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(json::to_compact_string(events[i]),
              R"({"instanceId":")" + std::string(kInstanceId) + R"(","playTime":)" + std::to_string(totals[i]) + "}");
  }
  EXPECT_EQ(file_play_time(), 1630u);
  EXPECT_EQ(map_play_time(), 1630u);

  // The same seconds reached the platform, one report per event, under the account's session.
  EXPECT_EQ(reported_seconds(), (std::vector<std::uint64_t>{600, 600, 330}));
  std::set<std::string> ids;
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-A");
    const json::Value body = json::parse(request.body).value();
    ids.insert(body.find("event_id")->as_string());
    EXPECT_EQ(body.find("event_id")->as_string().size(), 32u);
    EXPECT_EQ(body.find("instance_id")->as_string(), kInstanceId);
    EXPECT_EQ(body.find("instance_name")->as_string(), "Campus Pack");
    EXPECT_EQ(body.find("subject"), nullptr) << "the subject stays on this side";
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_TRUE(queue().events.empty()) << "every accepted event left the file";
}

TEST_F(PlaytimeTaskTest, ShortGamesAndGamesThatNeverBecomeReady) {
  // Ends 5 s after readiness: the first check follows the signal.
  Game& quick = start();
  time_.advance(5s);
  end(quick);
  EXPECT_EQ(file_play_time(), 105u);
  EXPECT_EQ(play_time_events().size(), 1u);

  // 9:59 of play: nothing before the end, 599 s at it.
  Game& almost = start();
  play(590s);
  time_.advance(9s);
  settle();
  EXPECT_EQ(file_play_time(), 105u);
  end(almost);
  EXPECT_EQ(file_play_time(), 704u);

  // An hour without a readiness marker adds and queues nothing.
  Game& silent = start(false);
  time_.advance(3600s);
  settle();
  end(silent);
  EXPECT_EQ(file_play_time(), 704u);
  EXPECT_EQ(play_time_events().size(), 2u);
  EXPECT_EQ(reported_seconds(), (std::vector<std::uint64_t>{5, 599}));
}

TEST_F(PlaytimeTaskTest, APlayTimeBeyondSixtyFourBitsKeepsItsDigitsInTheEvent) {
  instance_.play_time = (static_cast<unsigned __int128>(1) << 64) + 16;
  ASSERT_TRUE(instance::write_instance_config_file(instance_file(), instance_));
  handle_.state<instance::ManagedInstanceMap>().lock().value()->insert_or_assign(instance_.id, instance_);
  Game& game = start();
  time_.advance(5s);
  end(game);
  const auto events = play_time_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_compact_string(events[0]),
            R"({"instanceId":")" + std::string(kInstanceId) + R"(","playTime":18446744073709551637})");
  EXPECT_EQ(file_play_time(), (static_cast<unsigned __int128>(1) << 64) + 21);
}

TEST_F(PlaytimeTaskTest, TwoGamesOfOneInstanceBothAddTheirTime) {
  Game& first = start();
  Game& second = start();
  play(600s);
  time_.advance(7s);
  end(first);
  end(second);
  EXPECT_EQ(file_play_time(), 100u + 2 * 607);
  EXPECT_EQ(map_play_time(), 100u + 2 * 607);
}

TEST_F(PlaytimeTaskTest, AnInstanceFileThatBecameAFolderIsRetriedAndTheTimeStillQueued) {
  Game& game = start();
  std::filesystem::remove(instance_file());
  std::filesystem::create_directory(instance_file());
  play(600s);
  EXPECT_TRUE(play_time_events().empty());
  EXPECT_EQ(GlobalLog::get().lines_with("Failed to persist instance play time: ").size(), 1u);
  EXPECT_EQ(reported_seconds(), (std::vector<std::uint64_t>{600}));

  // Another command writes the file again, with an edit of its own that must stay.
  std::filesystem::remove(instance_file());
  instance::Instance edited = instance_;
  edited.description = "edited meanwhile";
  ASSERT_TRUE(instance::write_instance_config_file(instance_file(), edited));
  play(10s);
  ASSERT_EQ(play_time_events().size(), 1u) << "the same 600 s at the next check";
  end(game);
  instance::Instance read;
  ASSERT_TRUE(codec::decode_text(utils::read_file(instance_file()).value(), read));
  EXPECT_EQ(read.play_time, 100u + 610);
  EXPECT_EQ(read.description, "edited meanwhile");
  EXPECT_EQ(reported_seconds(), (std::vector<std::uint64_t>{600, 10})) << "queued once each";
}

TEST_F(PlaytimeTaskTest, AnInstanceGoneFromTheMapOrAPlayerWithoutAccount) {
  Game& game = start(true, std::nullopt);
  handle_.state<instance::ManagedInstanceMap>().lock().value()->clear();
  play(600s);
  end(game);
  const auto warnings = GlobalLog::get().lines_with("Failed to persist instance play time: INSTANCE_NOT_FOUND_BY_ID");
  EXPECT_EQ(warnings.size(), 2u) << "at 10 minutes and at the end";
  EXPECT_EQ(reported_seconds(), (std::vector<std::uint64_t>{600})) << "the time is still queued";
  EXPECT_TRUE(reports()[0].find("instance_name")->is_null());

  // Without a platform account the instance gets its time, the platform nothing, ever.
  handle_.state<instance::ManagedInstanceMap>().lock().value()->emplace(instance_.id, instance_);
  sign_out();
  Game& offline = start();
  time_.advance(30s);
  end(offline);
  EXPECT_EQ(file_play_time(), 130u);
  sign_in("A");
  ASSERT_TRUE(shell_.runtime->block_on(sync_playtime_queue(handle_)));
  EXPECT_EQ(reports().size(), 1u);
}

}  // namespace
}  // namespace olvex::launch::test
