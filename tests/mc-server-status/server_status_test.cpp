// The status client against loopback servers speaking the status exchange, and the server
// list's queries through it.
#include "mc-server-status/server_status.hpp"

#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <memory>

#include "instance/helpers/server/server_status_queries.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_status_server.hpp"
#include "support/node_peer.hpp"
#include "utils/json/value.hpp"

namespace mc_server_status {
namespace {

using olvex::test::FakeStatusServer;
namespace server = olvex::instance::helpers::server;

std::unique_ptr<olvex::runtime::Runtime> make_runtime() { return std::move(olvex::runtime::Runtime::create().value()); }

StatusResult query(olvex::runtime::Runtime& rt, std::string address, std::chrono::milliseconds timeout) {
  // The lambda captures nothing and takes its arguments by value, so they live in the coroutine
  // frame until the query ends. The value() call further down takes off the runtime's own result;
  // the StatusResult inside is what the tests judge.
  auto body = [](std::string address, ServerQueryOptions options) -> boost::asio::awaitable<StatusResult> {
    co_return co_await query_status(std::move(address), options, ServerKind::Java);
  };
  ServerQueryOptions options{10, timeout};
  return std::move(rt.block_on(body(std::move(address), options)).value());
}

TEST(ServerStatus, ReadsTheStatusOfAnAnsweringServer) {
  auto rt = make_runtime();
  FakeStatusServer fake(FakeStatusServer::Mode::Answer,
                        R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":20,"online":-3},)"
                        R"("description":{"text":"Hello"},"favicon":"data:image/png;base64,AAAA"})");
  auto status = query(*rt, fake.address(), std::chrono::seconds(5));
  ASSERT_TRUE(status) << status.error().message;
  // A negative count is passed on as the server sent it, not raised to 0.
  EXPECT_EQ(status->players_online, -3);
  EXPECT_EQ(status->players_max, 20);
  EXPECT_EQ(status->description, "Hello");
  EXPECT_EQ(status->favicon, "data:image/png;base64,AAAA");
  EXPECT_EQ(fake.handshake_host(), "127.0.0.1");
  EXPECT_EQ(fake.handshake_port(), fake.port());
}

TEST(ServerStatus, ARealExchangeWithMinecraftProtocolsServer) {
  const auto peers = olvex::test::peers_folder() / "nbt";
  if (!std::filesystem::exists(peers / "node_modules" / "minecraft-protocol")) {
    GTEST_SKIP() << "minecraft-protocol is not installed (scripts/peers.sh)";
  }
  FILE* node = ::popen(("node '" + (peers / "status_server.js").string() + "'").c_str(), "r");
  ASSERT_NE(node, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, node), nullptr);
  auto started = olvex::json::parse(line);
  ASSERT_TRUE(started && started->find("port"));
  auto rt = make_runtime();
  // The query runs before pclose, which waits for the node process to end. The result is judged
  // only after that, so a failed query still collects the process.
  auto status = query(*rt, "127.0.0.1:" + std::to_string(started->find("port")->as_u64()), std::chrono::seconds(5));
  ::pclose(node);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->players_max, 42);
  EXPECT_EQ(status->players_online, 0);
  EXPECT_EQ(status->description, "Peer server");
  EXPECT_EQ(status->version_name, "1.20.1");
}

TEST(ServerStatus, StatusJsonForms) {
  // An object without text, a number and a missing member all give the default text, not an error.
  const std::pair<const char*, const char*> descriptions[] = {
      {R"({"description":"plain"})", "plain"},
      {R"({"description":{"extra":[]}})", "No description"},
      {R"({})", "No description"},
      {R"({"description":5})", "No description"},
  };
  for (const auto& [json, text] : descriptions) EXPECT_EQ(parse_status_json(json)->description, text);
  // Counts of the wrong type, here a string and a fraction, read as 0 and do not spoil the rest of
  // the status.
  auto odd = parse_status_json(R"({"players":{"online":"5","max":1.5}})");
  EXPECT_EQ(odd->players_online, 0);
  EXPECT_EQ(odd->players_max, 0);
  EXPECT_FALSE(odd->favicon);
  EXPECT_FALSE(parse_status_json("[1]"));
}

TEST(ServerStatus, AddressForms) {
  EXPECT_EQ(parse_server_address("mc.example.org")->port, kDefaultPort);
  EXPECT_FALSE(parse_server_address("mc.example.org")->explicit_port);
  EXPECT_EQ(parse_server_address("mc.example.org:25566")->port, 25566);
  // Brackets are what set an IPv6 address apart from its port. Without them, as in the next line,
  // ::1 is taken whole as the host and its 1 is not read as a port.
  EXPECT_EQ(parse_server_address("[::1]:7")->host, "::1");
  EXPECT_EQ(parse_server_address("::1")->host, "::1");
  // The refused forms: no host, a port of 0 or above 65535, a port that is no number, and a
  // bracket left open.
  for (const char* bad : {"", ":25565", "a:0", "a:70000", "a:x", "[::1"}) EXPECT_FALSE(parse_server_address(bad)) << bad;
}

TEST(ServerStatus, FailureOfASilentServer) {
  auto rt = make_runtime();
  {
    FakeStatusServer silent(FakeStatusServer::Mode::Silent);
    const auto start = std::chrono::steady_clock::now();
    auto status = query(*rt, silent.address(), std::chrono::milliseconds(300));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "No response from server");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(ServerStatus, FailuresOfMisbehavingServers) {
  auto rt = make_runtime();
  {
    // A length beyond the protocol's 2 MiB packet limit is refused before anything is read.
    FakeStatusServer huge(FakeStatusServer::Mode::Raw, olvex::test::status_varint(1u << 22));
    // 1u << 22 is 4 MiB, twice the limit. No packet of that size is sent, so the refusal rests on
    // the declared number alone.
    EXPECT_EQ(query(*rt, huge.address(), std::chrono::seconds(2)).error().message,
              "Status response exceeds the packet limit");
  }
  {
    // Packet id 0, a text length of 2 and the two bytes {], which are not JSON. The explicit 4 is
    // needed because the text starts with a zero byte and would otherwise be taken as empty.
    FakeStatusServer garbage(FakeStatusServer::Mode::Raw, olvex::test::status_frame(std::string("\x00\x02{]", 4)));
    EXPECT_FALSE(query(*rt, garbage.address(), std::chrono::seconds(3)));
  }
}

TEST(ServerStatus, FailureOfARefusedConnection) {
  auto rt = make_runtime();
  std::uint16_t closed_port = 0;
  {
    FakeStatusServer gone(FakeStatusServer::Mode::Silent);
    closed_port = gone.port();
  }
  // A refusal ends the query at once; it does not wait for the step's time-out.
  const auto start = std::chrono::steady_clock::now();
  // The 60 s limit against the 30 s bound below tells the cases apart: a query that waited for its
  // time-out would fail the bound.
  EXPECT_EQ(query(*rt, "127.0.0.1:" + std::to_string(closed_port), std::chrono::seconds(60)).error().message,
            "Failed to connect to server");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(ServerListQueries, TwentyFiveSilentServersNeverMoreThanTenAtOnce) {
  auto rt = make_runtime();
  auto gauge = std::make_shared<olvex::test::ConnectionGauge>();
  std::vector<std::unique_ptr<FakeStatusServer>> silent;
  server::ServerList servers;
  // The answering server goes in last, at index 24, so the checks at the end also show that each
  // outcome lands in its own entry.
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
  // The captures belong to the function object, not to the coroutine frame, so that object has to
  // outlive the coroutines it starts.
  server::StatusQueryFn counted = [in_flight, most](std::string address, const ServerQueryOptions& options,
                                                    ServerKind kind) -> boost::asio::awaitable<StatusResult> {
    const int now = in_flight->fetch_add(1) + 1;
    int seen = most->load();
    // Raises most to now unless it is already as high. A failed exchange loads the current value
    // into seen: with now 7 and seen 5, if another query has stored 8 meanwhile, seen becomes 8
    // and the loop ends.
    while (now > seen && !most->compare_exchange_weak(seen, now)) {
    }
    auto result = co_await query_status(std::move(address), options, kind);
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(outcomes->size(), 25u);
  // The queries worked on a copy of the list, so the entries here change only with this call.
  server::apply_server_statuses(servers, *outcomes);
  // Exactly 10, so the limit is kept and also fully used.
  EXPECT_EQ(most->load(), 10);
  int accepted = answering.connections();
  for (const auto& fake : silent) accepted += fake->connections();
  EXPECT_EQ(accepted, 25);
  for (int i = 0; i < 24; ++i) {
    // A failed query still marks its entry as queried, which sets it apart from one not yet asked.
    EXPECT_TRUE(servers[i].is_queried);
    EXPECT_FALSE(servers[i].online);
  }
  EXPECT_TRUE(servers[24].online);
  EXPECT_EQ(servers[24].description, "up");
  EXPECT_EQ(servers[24].players_online, 1u);
}

}  // namespace
}  // namespace mc_server_status
