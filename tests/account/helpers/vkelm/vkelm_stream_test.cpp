// The friend-message stream: the reader's cutting of blocks (every split of one body gives the
// same events, eventsource-parser agrees), the task's back-off, its end after a refused
// refresh, one reader across a sign-out and a start, and the send.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/helpers/vkelm/vkelm_stream.hpp"
#include "support/eventually.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;
using testing::VkelmFixture;

std::vector<std::string> read_all(std::string_view body, std::size_t split_at = std::string::npos) {
  std::vector<std::string> out;
  FriendStreamReader reader([&](json::Value message) { out.push_back(json::to_compact_string(message)); });
  if (split_at == std::string::npos || split_at > body.size()) {
    EXPECT_TRUE(reader.feed(body));
  } else {
    EXPECT_TRUE(reader.feed(body.substr(0, split_at)));
    EXPECT_TRUE(reader.feed(body.substr(split_at)));
  }
  return out;
}

// Every kind of line the platform might send, friend messages among them.
const std::string kBody =
    "event: friend_message\n"
    "data: {\"type\":\"friend_message\",\"message\":{\"from\":2,\"content\":\"你好\"}}\n\n"
    "data:{\"type\":\"friend_message\",\"message\":\"no blank\"}\n\n"
    "data: {\"type\":\"server_message\",\"message\":\"other\"}\n\n"
    "data: {\"type\":\"friend_message\"}\n\n"
    "data: {\"type\":\"friend_message\",\"message\":null}\n\n"
    ": keep-alive\n\n"
    "data: {\"type\":\"friend_message\",\"message\":1}\r\n"
    "data: {\"type\":\"friend_message\",\"message\":2}\r\n\n"
    "data: not json\n\n"
    "data: {\"type\":\"friend_message\",\"message\":\"unfinished\"}\n";

TEST(FriendStreamReaderTest, EverySplitOfABodyGivesTheSameEvents) {
  const std::vector<std::string> expected = {R"({"from":2,"content":"你好"})", "null", "1", "2"};
  EXPECT_EQ(read_all(kBody), expected);
  for (std::size_t at = 0; at <= kBody.size(); ++at) {
    ASSERT_EQ(read_all(kBody, at), expected) << "split at " << at;
  }
  // Byte by byte, too.
  std::vector<std::string> out;
  FriendStreamReader reader([&](json::Value message) { out.push_back(json::to_compact_string(message)); });
  for (char c : kBody) ASSERT_TRUE(reader.feed(std::string_view(&c, 1)));
  EXPECT_EQ(out, expected);
}

TEST(FriendStreamReaderTest, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(read_all("data: {\"type\":\"friend_message\",\"message\":\"a\xff" "b\"}\n\n"),
            std::vector<std::string>{"\"a\xEF\xBF\xBD" "b\""});
}

TEST(FriendStreamReaderTest, ABlockThatNeverEndsPassesTheCap) {
  std::vector<std::string> out;
  FriendStreamReader reader([&](json::Value message) { out.push_back(json::to_compact_string(message)); });
  const std::string piece(64 * 1024, 'x');
  std::size_t fed = 0;
  while (reader.feed(piece)) {
    fed += piece.size();
    ASSERT_LE(fed, kPendingStreamLimit) << "the cap holds";
  }
  EXPECT_GT(fed + piece.size(), kPendingStreamLimit);
  EXPECT_TRUE(out.empty());
  // The next connection starts clean.
  reader.reset();
  EXPECT_TRUE(reader.feed("data: {\"type\":\"friend_message\",\"message\":3}\n\n"));
  EXPECT_EQ(out, std::vector<std::string>{"3"});
}

TEST(FriendStreamReaderTest, EventsourceParserAgreesOnSingleDataLineStreams) {
  if (!test::peer_installed("eventsource-parser")) GTEST_SKIP() << "eventsource-parser is not installed";
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += "data: {\"type\":\"friend_message\",\"message\":{\"n\":" + std::to_string(i) + ",\"text\":\"你好 " +
            std::string(static_cast<std::size_t>(i), 'z') + "\"}}\n\n";
    if (i % 7 == 0) body += "data: {\"type\":\"presence\",\"message\":1}\n\n";
    if (i % 11 == 0) body += "data: {\"type\":\"friend_message\",\"message\":null}\r\n\n";
  }
  const test::TempDir dir;
  std::ofstream(dir.path() / "body.txt", std::ios::binary) << body;
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{1400}}) {
    auto theirs = test::run_node_json(test::peers_folder() / "eventsource_friend_messages.mjs",
                                      {(dir.path() / "body.txt").string(), std::to_string(size)});
    ASSERT_TRUE(theirs && theirs->is_array()) << size;
    std::vector<std::string> expected;
    for (const json::Value& message : theirs->as_array()) expected.push_back(json::to_compact_string(message));
    std::vector<std::string> ours;
    FriendStreamReader reader([&](json::Value message) { ours.push_back(json::to_compact_string(message)); });
    for (std::size_t at = 0; at < body.size(); at += size) ASSERT_TRUE(reader.feed(std::string_view(body).substr(at, size)));
    EXPECT_EQ(ours, expected) << size;
    EXPECT_EQ(ours.size(), 44u);
  }
}

Reply closing(Reply reply) {
  reply.close_after = true;
  return reply;
}

class FriendStreamTaskTest : public VkelmFixture {
 protected:
  std::vector<json::Value> messages() const {
    std::vector<json::Value> out;
    for (const auto& event : shell_.recorder->events()) {
      if (event.event != kFriendMessageEvent) continue;
      EXPECT_FALSE(event.target) << "sent to every window";
      out.push_back(event.payload);
    }
    return out;
  }
  bool running() { return friend_stream_state(handle_).running.load(); }
  // Waits until `count` connections were answered and closed and the task(s) sleep: the
  // exchange's time limit sleeps on the same clock while a request is out, and the server has
  // closed a connection before the task has read its answer, so none of the sleeps may be that
  // limit's (which no pause of the task lasts), and the state must hold a while.
  void expect_connections(std::size_t count, std::size_t sleeping = 1) {
    const auto settled = [&] {
      const std::vector<runtime::Duration> left = time_.sleeps_left();
      return server_.request_count(std::string(kMessageEventsPath)) == count && server_.active_connections() == 0 &&
             left.size() == sleeping && std::find(left.begin(), left.end(), runtime::Duration(kWholeLimit)) == left.end();
    };
    ASSERT_TRUE(test::eventually([&] {
      if (!settled()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return settled();
    })) << "connections " << server_.request_count(std::string(kMessageEventsPath)) << ", sleepers "
        << time_.sleepers() << ", wanted " << count;
  }
};

TEST_F(FriendStreamTaskTest, MessagesArriveAndFailedConnectionsBackOff) {
  start_with(signed_in_store());
  server_.route(std::string(kMessageEventsPath),
                test::http::sequence({[] {
                                        Reply r = json_reply("data: {\"type\":\"friend_message\",\"message\":{\"a\":1}}\n\n");
                                        r.headers = {{"Content-Type", "text/event-stream"}};
                                        r.piece_size = 5;
                                        r.close_after = true;
                                        return r;
                                      }(),
                                      closing(status_reply(500))}));
  start_friend_message_stream(handle_);
  start_friend_message_stream(handle_);  // a second start starts nothing
  expect_connections(1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(json::to_compact_string(messages().at(0)), R"({"a":1})");
  const auto opened = requests_to(std::string(kMessageEventsPath)).at(0);
  EXPECT_EQ(opened.header("Accept"), "text/event-stream");
  EXPECT_EQ(opened.header("Authorization"), "Bearer at-1");
  // After an answered connection 2 s, then twice as long after each refused one, up to 60 s.
  std::size_t connections = 1;
  for (int wait : {2, 4, 8, 16, 32, 60, 60}) {
    time_.advance(std::chrono::seconds(wait - 1));
    expect_connections(connections);
    time_.advance(std::chrono::seconds(1));
    expect_connections(++connections);
  }
  EXPECT_TRUE(running());
}

TEST_F(FriendStreamTaskTest, ARefusedRefreshEndsTheTaskAndClearsTheFlag) {
  start_with(signed_in_store());
  server_.route(std::string(kMessageEventsPath), status_reply(401));
  server_.route("/oauth/token", json_reply(R"({"error":"invalid_grant"})", 400));
  start_friend_message_stream(handle_);
  ASSERT_TRUE(test::eventually([&] { return !running(); }));
  EXPECT_EQ(server_.request_count(std::string(kMessageEventsPath)), 1u);
  EXPECT_EQ(time_.sleepers(), 0u);
  EXPECT_EQ(expiry_events(), 1u);
}

TEST_F(FriendStreamTaskTest, ASignOutThenAStartKeepsOneReader) {
  start_with(signed_in_store());
  server_.route(std::string(kMessageEventsPath), closing(status_reply(500)));
  start_friend_message_stream(handle_);
  expect_connections(1);
  // Signed out and in again while the first task waits out its back-off.
  stop_friend_message_stream(handle_);
  start_friend_message_stream(handle_);
  expect_connections(2, 2);
  time_.advance(std::chrono::seconds(2));
  expect_connections(3, 1);
  time_.advance(std::chrono::seconds(4));
  expect_connections(4, 1);
  EXPECT_TRUE(running());
}

TEST_F(FriendStreamTaskTest, MessagesAreSentAsTheyAreAnswered) {
  start_with(signed_in_store());
  server_.route(std::string(kFriendMessagesPath), json_reply(R"({"id":5,"status":"sent"})"));
  auto sent = run(send_vkelm_friend_message(handle_, 18446744073709551615ull, ""));
  ASSERT_TRUE(sent);
  EXPECT_EQ(json::to_compact_string(*sent), R"({"id":5,"status":"sent"})");
  const auto request = requests_to(std::string(kFriendMessagesPath)).at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, R"({"friend_id":18446744073709551615,"content":""})");
  server_.route(std::string(kFriendMessagesPath), json_reply(R"({"detail":"not friends"})", 400));
  auto refused = run(send_vkelm_friend_message(handle_, 3, "hi"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "not friends");
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
