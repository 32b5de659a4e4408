// The play-time queue file and its syncs to a loopback platform fake: the file's reading rules,
// what a file that does not read leaves behind, whose events a sync sends, and how it stops.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "launch/helpers/playtime_fixture.hpp"
#include "launch/helpers/playtime_sync/playtime_queue.hpp"
#include "launch/helpers/playtime_sync/playtime_sync.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace olvex::launch::test {
namespace {

using namespace std::chrono_literals;
using olvex::test::eventually;
using olvex::test::http::json_reply;
using olvex::test::http::Reply;
using olvex::test::http::status_reply;

// Passed in as the loading time, and so also the number at the end of the name of a file put
// aside.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr const char* kReportPath = "/api/launcher/playtime";

TEST(PlaytimeQueueFileTest, ReadingRulesAndWhatAnUnreadableFileLeaves) {
  const std::string event = R"({"event_id":"e1","client_id":"c0ffee0000","subject":"A","seconds":5})";
  struct Case {
    std::string name;
    std::string text;
    // False means the file is put aside and loading gives a fresh, empty queue; it does not mean
    // that loading fails.
    bool reads;
    std::size_t events = 0;
    std::size_t client_id_size = 32;  // a new id unless the file holds one long enough
  };
  // The array form gives the same fields by position. Unknown keys and a null instance name are
  // accepted, while a missing subject, a repeated key or a second document makes the whole file
  // unreadable. 4294967296 is 2^32, one more than a 32-bit count can hold. An id of ten characters
  // is kept, hence 10 in the two rows that have one.
  const std::vector<Case> cases = {
      {"empty object", "{}", true},
      {"object", R"({"client_id":"c0ffee0000","events":[)" + event + "]}", true, 1, 10},
      {"array form", R"(["c0ffee0000",[)" + event + "]]", true, 1, 10},
      {"unknown keys and null names",
       R"({"x":1,"events":[{"event_id":"e","client_id":"c","subject":"A","seconds":600,"instance_id":null,"y":[]}]})",
       true, 1},
      {"event without subject", R"({"events":[{"event_id":"e","client_id":"c","seconds":5}]})", false},
      {"seconds as text", R"({"events":[{"event_id":"e","client_id":"c","subject":"A","seconds":"5"}]})", false},
      {"seconds beyond 32 bits", R"({"events":[{"event_id":"e","client_id":"c","subject":"A","seconds":4294967296}]})",
       false},
      {"key twice", R"({"client_id":"c0ffee0000","client_id":"c0ffee0001"})", false},
      {"text after the document", "{} {}", false},
      {"not JSON", "{not json", false},
  };
  for (const Case& c : cases) {
    olvex::test::TempDir dir;
    const auto path = playtime_queue_path(dir.path());
    ASSERT_TRUE(utils::write_file_atomically(path, c.text));
    auto loaded = load_playtime_queue(path, kNow);
    // Must succeed for the unreadable rows too: a damaged queue may not keep new time from being
    // recorded.
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->events.size(), c.events) << c.name;
    EXPECT_EQ(loaded->client_id.size(), c.client_id_size) << c.name;
    // For this time the name ends in ".corrupt-1700000000". The file must be there exactly when
    // the text did not read.
    const auto aside = dir.path() / (std::string(kPlaytimeQueueFileName) + ".corrupt-" + std::to_string(kNow));
    EXPECT_EQ(std::filesystem::exists(aside), !c.reads) << c.name;
    if (!c.reads) {
      EXPECT_EQ(utils::read_file(aside).value(), c.text) << c.name << ": kept as it was";
    }
  }
}

TEST(PlaytimeQueueFileTest, SecondsAreSplitIntoStepsAndNamesCutByCharacters) {
  PlaytimeQueue queue;
  queue.client_id = "c0ffee0000";
  // Six characters over the limit of 64 checked below.
  const std::string long_id(70, 'i');
  std::string long_name;
  // 130 characters take 260 bytes. Cut at 128 characters, 256 bytes remain; counting bytes instead
  // would keep just 64 of the letters.
  for (int i = 0; i < 130; ++i) long_name += "\xC3\xA9";  // é, two bytes each
  // 1530 s become 600 + 600 + 330, as one event holds at most 600 s here. The single second added
  // next becomes an event of its own and is not joined to the 330.
  append_playtime_events(queue, "A", long_id, long_name, 1530);
  append_playtime_events(queue, "A", "short", std::nullopt, 1);
  ASSERT_EQ(queue.events.size(), 4u);
  EXPECT_EQ(queue.events[0].seconds, 600u);
  EXPECT_EQ(queue.events[1].seconds, 600u);
  EXPECT_EQ(queue.events[2].seconds, 330u);
  EXPECT_EQ(queue.events[3].seconds, 1u);
  // Each step has its own id, so two steps of equal length from one game remain two separate
  // events.
  EXPECT_NE(queue.events[0].event_id, queue.events[1].event_id);
  EXPECT_EQ(queue.events[0].instance_id, std::string(64, 'i'));
  EXPECT_EQ(queue.events[0].instance_name->size(), 2u * 128);
  EXPECT_EQ(queue.events[0].client_id, "c0ffee0000");
  EXPECT_EQ(queue.events[3].instance_name, std::nullopt);
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

class PlaytimeSyncTest : public PlaytimeFixture {
 protected:
  // Waits until the seconds are queued and the sync that follows has run, so file, log and server
  // can be checked right after it. True means the seconds were dealt with, which includes dropping
  // them when nobody is signed in.
  bool queue_seconds(std::uint64_t seconds) {
    auto done = shell_.runtime->block_on(queue_playtime_seconds(handle_, kInstanceId, std::string("Campus Pack"), seconds));
    EXPECT_TRUE(done);
    return done.value_or(false);
  }
  // There are two results, one inside the other: the outer tells whether the task ran to its end,
  // the inner is what the sync itself returned.
  utils::Result<void, utils::OlvexError> sync() {
    auto done = shell_.runtime->block_on(sync_playtime_queue(handle_));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }
  // Reads the file and not some state in memory, so it shows what would survive a restart.
  std::vector<std::pair<std::string, std::uint32_t>> queued() const {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& e : queue().events) out.emplace_back(e.subject, e.seconds);
    return out;
  }
  std::vector<std::uint64_t> reported() const {
    std::vector<std::uint64_t> out;
    for (const auto& report : reports()) out.push_back(report.find("seconds")->as_u64());
    return out;
  }
  // Counts since the fixture emptied the log, whatever reason follows the prefix.
  std::size_t retry_warnings() const { return GlobalLog::get().lines_with("vKelm playtime sync will retry later: ").size(); }
};

TEST_F(PlaytimeSyncTest, EventsWaitForTheirOwnAccountAndForThePlatform) {
  server_.route(kReportPath, status_reply(503));
  EXPECT_TRUE(queue_seconds(30));
  // The file now holds two events, but this sync gives up at the first. That makes two requests in
  // all; trying both events would have made three.
  EXPECT_TRUE(queue_seconds(20));
  using Queued = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(queued(), (Queued{{"A", 30}, {"A", 20}}));
  EXPECT_EQ(retry_warnings(), 2u) << "one per failed sync, which stops at the first event";
  EXPECT_EQ(server_.request_count(kReportPath), 2u);
  // The platform client answers a 503 without a message of its own as a network failure.
  EXPECT_EQ(GlobalLog::get().lines_with("vKelm playtime sync will retry later: NETWORK_ERROR").size(), 2u);

  // B's time goes out while A's stays for A.
  server_.route(kReportPath, json_reply("{}"));
  sign_in("B");
  // The platform accepts reports again, yet only B's 15 s leave the file. A's events are passed
  // over and do not block the one behind them.
  EXPECT_TRUE(queue_seconds(15));
  EXPECT_EQ(queued(), (Queued{{"A", 30}, {"A", 20}}));
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer token-B");

  // Forgets the failed attempts and B's report, so that the list below holds just what this sync
  // sends.
  server_.clear_requests();
  sign_in("A");
  ASSERT_TRUE(sync());
  EXPECT_EQ(reported(), (std::vector<std::uint64_t>{30, 20})) << "in file order";
  EXPECT_TRUE(queued().empty());
}

TEST_F(PlaytimeSyncTest, AnExpiredSessionOrACutConnectionLeavesTheEventsQueued) {
  // A refused session differs from a platform that is down: the event stays queued in both cases,
  // but here no warning is logged.
  server_.route(kReportPath, status_reply(401));
  EXPECT_TRUE(queue_seconds(10));
  EXPECT_EQ(retry_warnings(), 0u) << "an expired session stops silently";
  EXPECT_EQ(queue().events.size(), 1u);

  // A session whose token is gone is no session: nothing is sent at all.
  sign_in("A", "");
  server_.clear_requests();
  ASSERT_TRUE(sync());
  EXPECT_EQ(server_.request_count(kReportPath), 0u);

  sign_in("A");
  // The reply promises 100 bytes and the connection is reset before they arrive, so the client
  // sees a good status without a whole body.
  Reply cut = json_reply("{}");
  cut.cut_after = 0;
  cut.cut = Reply::Cut::Rst;
  cut.declared_length = 100;
  server_.route(kReportPath, cut);
  // The sync still returns success; a failed report shows only in the log and in the event left in
  // the file.
  ASSERT_TRUE(sync());
  // A 2xx answer whose body breaks off is an unreadable answer to the platform client.
  EXPECT_EQ(GlobalLog::get().lines_with("vKelm playtime sync will retry later: PARSE_ERROR").size(), 1u);
  EXPECT_EQ(queue().events.size(), 1u) << "nothing is dropped before the platform took it";

  server_.route(kReportPath, json_reply("{}"));
  ASSERT_TRUE(sync());
  EXPECT_TRUE(queue().events.empty());
}

TEST_F(PlaytimeSyncTest, AnUnreadableQueueIsKeptAsideAndAShortClientIdReplaced) {
  // With the platform refusing, the new event stays in the file, where its ids can be checked.
  server_.route(kReportPath, status_reply(503));
  // Nothing has been queued yet, so the folder may not exist when the broken file is written by
  // hand.
  std::filesystem::create_directories(queue_file().parent_path());
  ASSERT_TRUE(utils::write_file_atomically(queue_file(), "{not json"));
  EXPECT_TRUE(queue_seconds(40));
  // The time in the file's name is not known here, so the file is found by its prefix; the count
  // shows that it was put aside once.
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(queue_file().parent_path())) {
    if (entry.path().filename().string().starts_with(std::string(kPlaytimeQueueFileName) + ".corrupt-")) {
      ++kept;
      EXPECT_EQ(utils::read_file(entry.path()).value(), "{not json");
    }
  }
  EXPECT_EQ(kept, 1u);
  const PlaytimeQueue fresh = queue();
  ASSERT_EQ(fresh.events.size(), 1u);
  EXPECT_EQ(fresh.client_id.size(), 32u);
  EXPECT_EQ(fresh.events[0].client_id, fresh.client_id);

  PlaytimeQueue short_id = fresh;
  // Three characters are too short to keep, unlike the ten in the table above. The event gets the
  // same id so that the check below can show that only the queue's own id is replaced.
  short_id.client_id = "abc";
  short_id.events[0].client_id = "abc";
  ASSERT_TRUE(save_playtime_queue(queue_file(), short_id));
  EXPECT_TRUE(queue_seconds(5));
  const PlaytimeQueue renewed = queue();
  EXPECT_EQ(renewed.client_id.size(), 32u);
  EXPECT_EQ(renewed.events[0].client_id, "abc") << "events keep the id they were made with";
  EXPECT_EQ(renewed.events[1].client_id, renewed.client_id);

  // The file is the pretty form, keys in order.
  const std::string text = utils::read_file(queue_file()).value();
  // Finding the text at position 0 means that the file starts with it.
  EXPECT_EQ(text.rfind("{\n  \"client_id\": \"", 0), 0u) << text;
}

TEST_F(PlaytimeSyncTest, WithoutAPlatformAccountTheSecondsAreDroppedAsHandled) {
  sign_out();
  // Returns true although nothing is kept: without an account there is nobody to credit the time
  // to, and the caller should not try again.
  EXPECT_TRUE(queue_seconds(30));
  EXPECT_FALSE(std::filesystem::exists(queue_file()));
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(PlaytimeSyncTest, TheBackgroundSyncRunsAtStartAndEveryTenMinutes) {
  PlaytimeQueue waiting;
  waiting.client_id = "c0ffee0000";
  append_playtime_events(waiting, "A", kInstanceId, std::nullopt, 50);
  // Saved before the task starts, so its first round has something to send without any game having
  // run.
  ASSERT_TRUE(save_playtime_queue(queue_file(), waiting));

  auto task = shell_.runtime->spawn(playtime_sync_background_task(handle_));
  // The request alone is not enough to wait for. One sleeper means the task has reached its pause,
  // so the seconds advanced below all count towards it.
  ASSERT_TRUE(eventually([&] { return server_.request_count(kReportPath) == 1 && time_.sleepers() == 1; }))
      << "before any game";
  EXPECT_TRUE(eventually([&] { return queue().events.empty(); }));

  append_playtime_events(waiting, "A", kInstanceId, std::nullopt, 70);
  // The copy in memory still has the 50 s event that was already sent. Without the erase it would
  // go back into the file and be reported again.
  waiting.events.erase(waiting.events.begin());
  ASSERT_TRUE(save_playtime_queue(queue_file(), waiting));
  // One second short of the ten minutes, so no second request may have been made; the next second
  // completes the 600.
  time_.advance(599s);
  EXPECT_EQ(server_.request_count(kReportPath), 1u);
  time_.advance(1s);
  ASSERT_TRUE(eventually([&] { return server_.request_count(kReportPath) == 2 && time_.sleepers() == 1; }));
  EXPECT_EQ(reported(), (std::vector<std::uint64_t>{50, 70}));
  // The task is sleeping towards its next round, so it is stopped and waited for before the
  // fixture it uses goes away.
  task.abort();
  (void)std::move(task).wait();
}

}  // namespace
}  // namespace olvex::launch::test
