// The Java and Bedrock exchanges against loopback servers: fakes that misbehave in the ways
// servers do, minecraft-protocol's real server, and batches.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "instance/helpers/server/server_status_queries.hpp"
#include "mc-server-status/server_status.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_status_server.hpp"
#include "support/node_peer.hpp"
#include "utils/json/value.hpp"

namespace mc_server_status {
namespace {

using olvex::test::FakeBedrockServer;
using olvex::test::FakeStatusServer;
using Mode = FakeStatusServer::Mode;

std::unique_ptr<olvex::runtime::Runtime> make_runtime() { return std::move(olvex::runtime::Runtime::create().value()); }

StatusResult<ServerStatus> query(olvex::runtime::Runtime& rt, std::string address, std::chrono::milliseconds timeout,
                                 bool bedrock = false) {
  auto body = [](std::string address, QueryOptions options, bool bedrock) -> boost::asio::awaitable<StatusResult<ServerStatus>> {
    co_return co_await query_status(std::move(address), std::move(options), bedrock);
  };
  QueryOptions options{10, timeout, {}};
  return std::move(rt.block_on(body(std::move(address), options, bedrock)).value());
}

// Throws std::bad_variant_access if the details are Bedrock's, and returns a reference into
// status, which has to outlive it.
const JavaStatus& java(const ServerStatus& status) { return std::get<JavaStatus>(status.details); }

// Builds a status response: id, text length and text, with status_frame putting the length of all
// that in front. Another id lets a test send a packet that is well formed but not the one
// expected.
std::string frame_of(const std::string& json, std::uint32_t id = 0) {
  return olvex::test::status_frame(olvex::test::status_varint(id) +
                                   olvex::test::status_varint(static_cast<std::uint32_t>(json.size())) + json);
}

TEST(JavaExchange, ReadsTheStatusOfAnAnsweringServer) {
  auto rt = make_runtime();
  FakeStatusServer fake(Mode::Answer, R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":20,"online":-3},)"
                                      R"("description":{"text":"Hello"},"favicon":"data:image/png;base64,AAAA"})");
  auto status = query(*rt, fake.address(), std::chrono::seconds(5));
  ASSERT_TRUE(status) << olvex_message(status.error());
  EXPECT_EQ(java(*status).players_online, -3);
  EXPECT_EQ(java(*status).protocol, 763);
  EXPECT_EQ(java(*status).favicon, "data:image/png;base64,AAAA");
  EXPECT_EQ(status->ip, "127.0.0.1");
  EXPECT_EQ(status->host, "127.0.0.1");
  EXPECT_EQ(status->port, fake.port());
  EXPECT_TRUE(status->online);
  // A literal address needs no lookup, yet dns is still filled in, with that one address and a
  // time to live of 300 s.
  ASSERT_TRUE(status->dns);
  EXPECT_EQ(status->dns->addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(status->dns->ttl_secs, 300u);
  EXPECT_GT(status->latency_ms, 0.0);
  EXPECT_EQ(fake.handshake_bytes(), java_handshake("127.0.0.1", fake.port()));
}

TEST(JavaExchange, ReadingStopsAtTheDeclaredLengthOnAnOpenConnection) {
  auto rt = make_runtime();
  // RawHold sends the frame and leaves the connection open. A client that read to the end of the
  // stream would sit out its 10 s limit and break the 5 s bound below.
  FakeStatusServer held(Mode::RawHold, frame_of(R"({"description":"open"})"));
  const auto start = std::chrono::steady_clock::now();
  auto status = query(*rt, held.address(), std::chrono::seconds(10));
  ASSERT_TRUE(status) << olvex_message(status.error());
  EXPECT_EQ(java(*status).description, "open");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(JavaExchange, MisbehavingServers) {
  auto rt = make_runtime();
  // 117 spaces with a one-byte id and a one-byte length make 119 bytes, and the frame's own length
  // byte makes 120. Cut to 60, the packet ends early; the error message counts the length byte in
  // both numbers.
  std::string sixty = frame_of(std::string(117, ' '));
  ASSERT_EQ(sixty.size(), 120u);
  sixty.resize(60);
  // 0xFFFFFFFF is what -1 looks like as a signed 32-bit VarInt. Declared as the text length in
  // front of two real bytes, it has to end as truncated data, not as an attempt to read that much.
  std::string negative = olvex::test::status_varint(0) + olvex::test::status_varint(0xFFFFFFFFu) + "{}";
  // An empty message means that only the kind is checked.
  struct Case {
    Mode mode;
    std::string bytes;
    StatusErrorKind kind;
    std::string message;
  };
  // A packet that stops short is judged by what the connection does next: closed, it is an
  // incomplete packet (60 of 120 bytes); held open, it runs into the time-out (5 bytes declared, 2
  // sent). A VarInt may take five bytes, so a fifth that still announces another is too big. Bad
  // UTF-8 is told apart from bad JSON: the 0xFF byte gives Utf8, the {] text gives Json.
  const Case cases[] = {
      {Mode::Raw, olvex::test::status_frame(negative), StatusErrorKind::Protocol, "JSON data truncated"},
      {Mode::Raw, std::string("\xFF\xFF\xFF\xFF\xFF\x01\x02", 7), StatusErrorKind::Protocol,
       "Failed to read packet length: VarInt too big"},
      {Mode::RawHold, std::string("\x05\x00\x03", 3), StatusErrorKind::Timeout, ""},
      {Mode::Raw, sixty, StatusErrorKind::Protocol, "Incomplete packet: expected 120, got 60"},
      {Mode::Raw, frame_of("{}", 1), StatusErrorKind::Protocol, "Unexpected packet ID: 1"},
      {Mode::Raw, frame_of("{\"a\":\"\xFF\"}"), StatusErrorKind::Utf8, ""},
      {Mode::Raw, frame_of("{]"), StatusErrorKind::Json, ""},
      {Mode::Raw, "", StatusErrorKind::Protocol, "No response from server"},
      {Mode::Raw, olvex::test::status_varint(1u << 22), StatusErrorKind::Protocol,
       "Status response exceeds the packet limit"},
  };
  for (const auto& c : cases) {
    FakeStatusServer fake(c.mode, c.bytes);
    const auto start = std::chrono::steady_clock::now();
    auto status = query(*rt, fake.address(), std::chrono::milliseconds(400));
    ASSERT_FALSE(status) << c.message;
    EXPECT_EQ(status.error().kind, c.kind) << c.message << " / " << olvex_message(status.error());
    if (!c.message.empty()) {
      EXPECT_EQ(status.error().message, c.message);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(JavaExchange, ASilentServerAndARefusedConnection) {
  auto rt = make_runtime();
  FakeStatusServer silent(Mode::Silent);
  auto quiet = query(*rt, silent.address(), std::chrono::milliseconds(300));
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().kind, StatusErrorKind::Timeout);
  std::uint16_t closed_port = 0;
  {
    FakeStatusServer gone(Mode::Silent);
    closed_port = gone.port();
  }
  const auto start = std::chrono::steady_clock::now();
  // With a 60 s limit and a 30 s bound, the test fails if a refusal is treated like silence and
  // waited out.
  auto refused = query(*rt, "127.0.0.1:" + std::to_string(closed_port), std::chrono::seconds(60));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StatusErrorKind::Connect);
  EXPECT_FALSE(refused.error().message.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

bool nbt_peer(const char* package) { return olvex::test::peer_installed_in("nbt", package); }

// minecraft-protocol's server, started for one status exchange; its port.
struct PeerServer {
  FILE* node = nullptr;
  std::uint16_t port = 0;
  // If popen fails, or no line or no port comes back, port stays 0, and the tests check for that
  // before they query. fgets blocks until the script has printed the line with its port.
  PeerServer() {
    const auto script = olvex::test::peers_folder() / "nbt" / "status_server.js";
    node = ::popen(("node '" + script.string() + "'").c_str(), "r");
    char line[256] = {};
    if (node == nullptr || std::fgets(line, sizeof line, node) == nullptr) return;
    if (auto started = olvex::json::parse(line); started && started->find("port")) {
      port = static_cast<std::uint16_t>(started->find("port")->as_u64());
    }
  }
  ~PeerServer() {
    // pclose waits for the process to end, so leaving the scope does too. A null node, from a
    // failed popen, must not be passed to it.
    if (node != nullptr) ::pclose(node);
  }
};

TEST(JavaExchange, MinecraftProtocolsServerReadByUsAndByMinecraftServerUtil) {
  if (!nbt_peer("minecraft-protocol") || !nbt_peer("minecraft-server-util")) {
    GTEST_SKIP() << "minecraft-protocol or minecraft-server-util is not installed (scripts/peers.sh)";
  }
  auto rt = make_runtime();
  // The optional carries the result out of the block. The block makes the first server's
  // destructor run, and so its process end, before the second one starts.
  std::optional<StatusResult<ServerStatus>> ours;
  {
    PeerServer server;
    ASSERT_NE(server.port, 0);
    ours = query(*rt, "127.0.0.1:" + std::to_string(server.port), std::chrono::seconds(5));
  }
  // *ours is the query's result and **ours the status inside it.
  ASSERT_TRUE(*ours) << olvex_message(ours->error());
  const JavaStatus& status = java(**ours);
  EXPECT_EQ(status.players_max, 42);
  EXPECT_EQ(status.description, "Peer server");
  PeerServer server;
  ASSERT_NE(server.port, 0);
  auto theirs = olvex::test::run_node_json(olvex::test::peers_folder() / "nbt" / "status_query.js",
                                           {"java", "127.0.0.1", std::to_string(server.port)});
  ASSERT_TRUE(theirs);
  EXPECT_EQ(status.version_name, theirs->find("versionName")->as_string());
  EXPECT_EQ(status.protocol, static_cast<std::int64_t>(theirs->find("protocol")->as_u64()));
  EXPECT_EQ(status.players_online, static_cast<std::int64_t>(theirs->find("playersOnline")->as_u64()));
  EXPECT_EQ(status.players_max, static_cast<std::int64_t>(theirs->find("playersMax")->as_u64()));
}

TEST(BedrockExchange, RealPongsAndShortReplies) {
  auto rt = make_runtime();
  // Split at its semicolons, this text gives thirteen fields, the last one empty, and the next
  // text, without the final semicolon, gives twelve. That is the difference between extra_1 being
  // an empty string and being absent.
  const std::string fourteen = "MCPE;Dedicated Server;589;1.20.0;3;10;12345678901234567890;Bedrock level;Survival;1;19132;19133;";
  const std::string thirteen = "MCPE;Dedicated Server;589;1.20.0;3;10;12345678901234567890;Bedrock level;Survival;1;19132;19133";
  {
    FakeBedrockServer server(olvex::test::bedrock_pong(fourteen));
    auto status = query(*rt, server.address(), std::chrono::seconds(3), true);
    ASSERT_TRUE(status) << olvex_message(status.error());
    const auto& b = std::get<BedrockStatus>(status->details);
    EXPECT_EQ(b.motd, "Dedicated Server");
    EXPECT_EQ(b.port_v6, "19133");
    EXPECT_EQ(b.extra_1, "");
    EXPECT_EQ(status->port, server.port());
    const std::string ping = server.last_ping();
    // A RakNet unconnected ping: 1 byte of id, 8 of time, 16 of magic and 8 of client id make 33.
    ASSERT_EQ(ping.size(), 33u);
    EXPECT_EQ(ping[0], '\x01');
  }
  {
    FakeBedrockServer server(olvex::test::bedrock_pong(thirteen));
    auto status = query(*rt, server.address(), std::chrono::seconds(3), true);
    ASSERT_TRUE(status);
    EXPECT_FALSE(std::get<BedrockStatus>(status->details).extra_1);
  }
  {
    // The length field says 10; all 60 text bytes are read, invalid UTF-8 replaced.
    std::string text = "MCPE;\xFF;589;1.20.0;3;10;" + std::string(37, 'x');
    ASSERT_EQ(text.size(), 60u);
    FakeBedrockServer server(olvex::test::bedrock_pong(text, 10));
    auto status = query(*rt, server.address(), std::chrono::seconds(3), true);
    ASSERT_TRUE(status);
    const auto& b = std::get<BedrockStatus>(status->details);
    // The single invalid byte becomes U+FFFD, three bytes in UTF-8, and the reply is still
    // accepted.
    EXPECT_EQ(b.motd, "\xEF\xBF\xBD");
    // This field starts at byte 23 of the text, past the declared 10, so it is whole only if the
    // length field is not relied on.
    EXPECT_EQ(b.server_id, std::string(37, 'x'));
  }
  // A pong has 35 bytes before its text: id 1, time 8, server id 8, magic 16, text length 2. With
  // 34 the header itself is cut; with 35 it is whole but the text is empty, which is a different
  // error.
  const std::pair<std::size_t, const char*> short_replies[] = {{34, "Response too short"},
                                                               {35, "Invalid Bedrock response"}};
  for (const auto& [size, message] : short_replies) {
    FakeBedrockServer server(olvex::test::bedrock_pong("").substr(0, size));
    auto status = query(*rt, server.address(), std::chrono::seconds(3), true);
    ASSERT_FALSE(status) << size;
    EXPECT_EQ(status.error().message, message);
  }
}

TEST(BedrockExchange, OurFakeReadByMinecraftServerUtil) {
  if (!nbt_peer("minecraft-server-util")) {
    GTEST_SKIP() << "minecraft-server-util is not installed (scripts/peers.sh)";
  }
  const std::string text = "MCPE;Kelm Bedrock;589;1.20.0;3;10;1234567890;Second line;Survival;1;19132;19133;";
  FakeBedrockServer server(olvex::test::bedrock_pong(text));
  auto theirs = olvex::test::run_node_json(olvex::test::peers_folder() / "nbt" / "status_query.js",
                                           {"bedrock", "127.0.0.1", std::to_string(server.port())});
  ASSERT_TRUE(theirs);
  auto rt = make_runtime();
  auto ours = query(*rt, server.address(), std::chrono::seconds(3), true);
  ASSERT_TRUE(ours) << olvex_message(ours.error());
  const auto& b = std::get<BedrockStatus>(ours->details);
  EXPECT_EQ(b.edition, theirs->find("edition")->as_string());
  // Theirs joins the two message lines, with colour codes of its own around the first.
  const std::string motd = theirs->find("motd")->as_string();
  // A substring search, so that extra colour codes at either end do not matter; the section sign,
  // f and line break are what the other client puts between the two lines.
  EXPECT_NE(motd.find(b.motd + "\u00A7f\n" + b.sub_motd), std::string::npos) << motd;
  EXPECT_EQ(b.version_name, theirs->find("versionName")->as_string());
  // Bedrock counts are kept as text, so the other client's numbers are turned into strings to
  // compare.
  EXPECT_EQ(b.players_online, std::to_string(theirs->find("playersOnline")->as_u64()));
  EXPECT_EQ(b.players_max, std::to_string(theirs->find("playersMax")->as_u64()));
  EXPECT_EQ(b.gamemode, theirs->find("gamemode")->as_string());
}

TEST(BedrockExchange, AReplyFromAnotherAddressIsNotTheServers) {
  auto rt = make_runtime();
  FakeBedrockServer stranger(olvex::test::bedrock_pong("MCPE;a;1;1;1;1"), "127.0.0.2");
  auto status = query(*rt, stranger.address(), std::chrono::milliseconds(500), true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, StatusErrorKind::Timeout);
  // Shows that the ping did arrive, so the time-out comes from the ignored reply and not from a
  // lost request.
  EXPECT_EQ(stranger.last_ping().size(), 33u);
}

// The limit is checked by the time taken, and completeness by the number of outcomes.
TEST(StatusBatch, EveryEntryOnceAndNeverMoreThanTheLimitAtOnce) {
  auto rt = make_runtime();
  auto gauge = std::make_shared<olvex::test::ConnectionGauge>();
  std::vector<std::unique_ptr<FakeStatusServer>> servers;
  std::vector<BatchEntry> entries;
  for (int i = 0; i < 12; ++i) {
    servers.push_back(std::make_unique<FakeStatusServer>(i == 11 ? Mode::Answer : Mode::Silent,
                                                         R"({"description":"up"})", gauge));
    entries.push_back({servers.back()->address(), false});
  }
  // The port is no number, so this entry fails while its address is read; it must still get its
  // outcome, the thirteenth.
  entries.push_back({"127.0.0.1:x", false});
  auto body = [](std::vector<BatchEntry> entries, std::size_t limit) -> boost::asio::awaitable<std::vector<BatchOutcome>> {
    co_return co_await query_statuses(std::move(entries), QueryOptions{limit, std::chrono::milliseconds(300), {}});
  };
  const auto start = std::chrono::steady_clock::now();
  auto outcomes = rt->block_on(body(entries, 3));
  ASSERT_TRUE(outcomes);
  ASSERT_EQ(outcomes->size(), 13u);
  // Three at a time, eleven silent servers take at least four of their 300 ms read limits (all
  // at once they would take one); a limit never fires early, so this cannot flake.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1150));
  int online = 0;
  // Outcomes are matched by address and not by index, so the test holds whatever order they come
  // back in.
  for (const auto& o : *outcomes) {
    if (o.outcome) {
      ++online;
      EXPECT_EQ(o.address, servers[11]->address());
    }
  }
  EXPECT_EQ(online, 1);
  const auto bad = std::find_if(outcomes->begin(), outcomes->end(), [](const auto& o) { return o.address == "127.0.0.1:x"; });
  ASSERT_NE(bad, outcomes->end());
  EXPECT_EQ(bad->outcome.error().kind, StatusErrorKind::InvalidPort);

  // A limit of 0 would let no query start. The batch answers with an error for the entry instead
  // of waiting for ever.
  auto refused = rt->block_on(body({{"a", false}}, 0));
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_EQ(refused->front().outcome.error().message, "max_concurrent must be at least 1");
}

}  // namespace
}  // namespace mc_server_status

namespace mc_server_status {
namespace {

namespace server = olvex::instance::helpers::server;

TEST(ServerListQueries, TwentyFiveSilentServersNeverMoreThanTenAtOnce) {
  auto rt = make_runtime();
  auto gauge = std::make_shared<olvex::test::ConnectionGauge>();
  std::vector<std::unique_ptr<FakeStatusServer>> silent;
  server::ServerList servers;
  for (int i = 0; i < 24; ++i) {
    silent.push_back(std::make_unique<FakeStatusServer>(FakeStatusServer::Mode::Silent, "", gauge));
    server::GameServerInfo entry;
    entry.ip = silent.back()->address();
    servers.push_back(entry);
  }
  FakeStatusServer answering(FakeStatusServer::Mode::Answer, R"({"players":{"max":5,"online":1},"description":"up"})",
                             gauge);
  server::GameServerInfo last;
  last.ip = answering.address();
  servers.push_back(last);
  // Queries in flight, counted around the real client: each holds at most one connection. The
  // servers' own count lags a closed connection by a moment, so it only shows that all came.
  auto in_flight = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  // options is taken by value, so the timeout can be shortened here without touching the caller's
  // copy. The captured counters live in the function object, which has to outlive the coroutines
  // it starts.
  server::StatusQueryFn counted = [in_flight, most](std::string address, QueryOptions options,
                                                    bool bedrock) -> boost::asio::awaitable<StatusResult<ServerStatus>> {
    const int now = in_flight->fetch_add(1) + 1;
    int seen = most->load();
    // compare_exchange_weak may fail spuriously or because another query raised the value; either
    // way seen is refreshed and the comparison made again, so most never goes down.
    while (now > seen && !most->compare_exchange_weak(seen, now)) {
    }
    // A shorter step limit than the list's five seconds keeps the test short.
    options.timeout = std::chrono::milliseconds(500);
    auto result = co_await query_status(std::move(address), std::move(options), bedrock);
    in_flight->fetch_sub(1);
    co_return result;
  };
  auto body = [](server::ServerList servers,
                 server::StatusQueryFn query) -> boost::asio::awaitable<std::vector<server::QueryOutcome>> {
    co_return co_await server::query_server_statuses(std::move(servers), std::move(query));
  };
  const auto start = std::chrono::steady_clock::now();
  auto outcomes = rt->block_on(body(servers, counted));
  ASSERT_TRUE(outcomes);
  // 24 limits of 500 ms, ten at a time, take about 1.5 s, so the 30 s leave ample room for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(outcomes->size(), 25u);
  server::apply_server_statuses(servers, *outcomes);
  EXPECT_EQ(most->load(), 10);
  int accepted = answering.connections();
  for (const auto& fake : silent) accepted += fake->connections();
  EXPECT_EQ(accepted, 25);
  for (int i = 0; i < 24; ++i) {
    EXPECT_TRUE(servers[i].is_queried);
    EXPECT_FALSE(servers[i].online);
  }
  EXPECT_TRUE(servers[24].online);
  EXPECT_EQ(servers[24].description, "up");
  EXPECT_EQ(servers[24].players_online, 1u);
}

}  // namespace
}  // namespace mc_server_status
