// The presence report and the heartbeat against the TLS fake of the platform, in virtual time:
// the report's body, the friends' changes told cycle by cycle, the silence without a session,
// and a 204 answer counted as a failed report.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/helpers/vkelm_presence/presence.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace olvex::account::helpers::vkelm_presence {
namespace {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::status_reply;
using vkelm::testing::VkelmFixture;
using vkelm::testing::VkelmLog;

std::string friend_json(int id, const std::string& name, bool online, const char* game) {
  return R"({"friendship_id":1,"id":)" + std::to_string(id) + R"(,"username":"u","display_name":")" + name +
         R"(","avatar_url":"","online":)" + (online ? "true" : "false") +
         (game != nullptr ? std::string(R"(,"instance_name":")") + game + "\"" : std::string()) + "}";
}

// Each answer ends its connection, so an idle server means the cycle's answers are out.
test::http::Reply closing(test::http::Reply reply) {
  reply.close_after = true;
  return reply;
}

class PresenceTest : public VkelmFixture {
 protected:
  PresenceTest() {
    handle_.manage(vkelm::VkelmLaunchHook{nullptr, [this] {
                                            std::lock_guard lock(mutex_);
                                            return game_;
                                          }});
    server_.route(std::string(kPresencePath), closing(json_reply("{}")));
  }
  void set_friends(const std::vector<std::string>& friends) {
    std::string list = "[";
    for (const std::string& f : friends) list += (list.size() > 1 ? "," : "") + f;
    server_.route("/api/community/launcher/friends", closing(json_reply(list + "]")));
  }
  void start_heartbeat() {
    (void)shell_.runtime->spawn(presence_heartbeat_loop(handle_, [this](const std::string& note) {
      std::lock_guard lock(mutex_);
      notes_.push_back(note);
    }));
  }
  // One cycle's requests are in and the loop sleeps again.
  void wait_for_cycle(std::size_t friend_fetches) {
    ASSERT_TRUE(test::eventually([&] {
      if (server_.request_count("/api/community/launcher/friends") != friend_fetches || time_.sleepers() != 1 ||
          server_.active_connections() != 0) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return time_.sleepers() == 1;
    })) << server_.request_count("/api/community/launcher/friends");
  }
  std::vector<std::string> take_notes() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }

  std::mutex mutex_;
  std::optional<std::string> game_;
  std::vector<std::string> notes_;
};

TEST_F(PresenceTest, TheReportNamesTheInstallationAndTheNewestGame) {
  start_with(signed_in_store());
  ASSERT_TRUE(run(send_vkelm_presence(handle_)));
  game_ = "Modpack";
  ASSERT_TRUE(run(send_vkelm_presence(handle_)));
  const auto sent = requests_to(std::string(kPresencePath));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].target, std::string(kPresencePath));
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  auto first = json::parse(sent[0].body);
  auto second = json::parse(sent[1].body);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->find("client_id")->as_string().size(), 36u);
  EXPECT_EQ(*first->find("client_id"), *second->find("client_id")) << "one identifier for the installation";
  EXPECT_TRUE(first->find("instance_name")->is_null());
  EXPECT_EQ(*second->find("instance_name"), json::Value("Modpack"));
}

TEST_F(PresenceTest, EachCycleTellsWhatChangedSinceTheLast) {
  start_with(signed_in_store());
  set_friends({friend_json(1, "A", false, nullptr), friend_json(2, "B", true, nullptr), friend_json(3, "C", true, "X")});
  start_heartbeat();
  wait_for_cycle(1);
  EXPECT_EQ(requests_to(std::string(kPresencePath)).size(), 1u) << "the first report goes out at once";
  EXPECT_TRUE(take_notes().empty()) << "the first cycle only remembers";

  struct Cycle {
    std::vector<std::string> friends;
    std::vector<std::string> notes;
  };
  const Cycle cycles[] = {
      // A comes online already playing: only the first note. B starts a game, C changes game.
      {{friend_json(1, "A", true, "P"), friend_json(2, "B", true, "Q"), friend_json(3, "C", true, "Y")},
       {"A 上线了", "B 正在玩 Q", "C 正在玩 Y"}},
      // Leaving a game, or going offline, says nothing; a newcomer is only remembered.
      {{friend_json(1, "A", true, nullptr), friend_json(2, "B", false, nullptr), friend_json(4, "D", true, "Z")}, {}},
      // B is back; A from no game to one; the missing C is left as it was.
      {{friend_json(1, "A", true, "P"), friend_json(2, "B", true, nullptr)}, {"A 正在玩 P", "B 上线了"}},
      {{friend_json(3, "C", true, "Y")}, {}},
  };
  std::size_t fetches = 1;
  for (const Cycle& c : cycles) {
    set_friends(c.friends);
    time_.advance(std::chrono::seconds(119));
    EXPECT_EQ(server_.request_count("/api/community/launcher/friends"), fetches) << "not before 120 s";
    time_.advance(std::chrono::seconds(1));
    wait_for_cycle(++fetches);
    EXPECT_EQ(take_notes(), c.notes);
  }
}

TEST_F(PresenceTest, WithoutASessionTheHeartbeatOnlyLooks) {
  start_with(AccountInfo::default_store());
  start_heartbeat();
  ASSERT_TRUE(test::eventually([&] { return time_.sleepers() == 1; }));
  time_.advance(std::chrono::seconds(120));
  ASSERT_TRUE(test::eventually([&] { return time_.sleepers() == 1; }));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(VkelmLog::get().with("presence").empty());
}

TEST_F(PresenceTest, AnEmptyAnswerIsASkippedReportAndTheFriendsAreStillRead) {
  start_with(signed_in_store());
  server_.route(std::string(kPresencePath), closing(status_reply(204)));
  set_friends({friend_json(1, "A", false, nullptr)});
  start_heartbeat();
  wait_for_cycle(1);
  EXPECT_EQ(requests_to(std::string(kPresencePath)).size(), 1u);
  // The heartbeat's line is at debug level, below what the log keeps; the report's own answer:
  EXPECT_EQ(run(send_vkelm_presence(handle_)).error().message, "PARSE_ERROR");
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm_presence
