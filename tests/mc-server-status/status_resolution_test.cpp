// SRV records from a real DNS server (dnsmasq on a loopback port), the two 300-second caches on
// an injected wall clock, and the address order of the system lookup through an injected one.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "instance/commands/server_commands.hpp"
#include "mc-server-status/server_status.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_status_server.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/json/value.hpp"

namespace mc_server_status {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using olvex::test::FakeStatusServer;

// An absolute path, because execv does not search PATH; have_dnsmasq() tests the same one.
constexpr const char* kDnsmasq = "/usr/sbin/dnsmasq";

// Lets the kernel choose a free loopback port, reads its number back and closes the socket, so
// that dnsmasq can bind the port itself.
std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Zeroing leaves sin_port at 0, which asks bind for any free port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// dnsmasq answering for the names under ".test" only: the SRV records given, NXDOMAIN for the
// rest, nothing forwarded anywhere.
class Dnsmasq {
 public:
  // The port is chosen in the initializer list because the arguments built in the body already
  // contain it.
  explicit Dnsmasq(const std::vector<std::string>& srv_records) : port_(free_udp_port()) {
    // The machine's own configuration, hosts file and upstream servers are all shut out, so
    // answers depend on the records alone. Staying in the foreground keeps pid_ the process that
    // serves; a daemon would detach, and the destructor would signal the wrong one.
    std::vector<std::string> args = {kDnsmasq,           "--keep-in-foreground", "--conf-file=/dev/null",
                                     "--no-resolv",      "--no-hosts",           "--bind-interfaces",
                                     "--listen-address=127.0.0.1", "--port=" + std::to_string(port_),
                                     "--local=/test/",   "--pid-file=",          "--user=root",
                                     "--log-facility=/dev/null"};
    // A record reads name, target, port, priority, weight. That differs from the order on the
    // wire, where priority and weight come before the port.
    for (const auto& record : srv_records) args.push_back("--srv-host=" + record);
    pid_ = ::fork();
    // The child only builds argv and calls execv. If that fails it leaves through _exit, so it
    // never carries on with the test or runs the parent's exit handlers.
    if (pid_ == 0) {
      // The pointers refer into the strings of args, which must stay unchanged until execv, and
      // the list has to end in a null pointer.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(kDnsmasq, argv.data());
      ::_exit(127);
    }
    // dnsmasq gives no sign here that it is listening, so the constructor allows it time to bind
    // before the first query.
    std::this_thread::sleep_for(300ms);
  }
  // Waiting after the signal reaps the child and ensures the server has ended when the destructor
  // returns. The cache test relies on that.
  ~Dnsmasq() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// A DNS server on a loopback UDP port that answers every query with the records it was given,
// in the given order (dnsmasq orders its answers itself), or never answers when given none.
class ScriptedDns {
 public:
  struct Record {
    std::uint16_t type;  // 33 SRV, 1 A
    std::uint16_t priority = 0, weight = 0, port = 0;
    std::string target;  // SRV target, or the four bytes of an A record
  };
  static Record srv(std::uint16_t priority, std::uint16_t weight, std::uint16_t port, std::string target) {
    return {33, priority, weight, port, std::move(target)};
  }
  // The length is given because the address contains zero bytes, which would otherwise end the
  // string after 0x7F.
  static Record a() { return {1, 0, 0, 0, std::string("\x7f\x00\x00\x01", 4)}; }

  // Silence follows from the flag, not from an empty list: ScriptedDns({}, false) replies with
  // zero answers. A silent server still binds its port, so queries arrive and wait unread, and the
  // client has to run into its own time limit.
  explicit ScriptedDns(std::vector<Record> answers = {}, bool silent = true)
      : fd_(::socket(AF_INET, SOCK_DGRAM, 0)), answers_(std::move(answers)), silent_(silent) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // Reads give up after 50 ms so that serve() gets to look at stop_ again. With a blocking read,
    // the join in the destructor could wait forever.
    timeval tick{0, 50'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    // Started last, when the socket, the timeout and the answers are ready. The thread only reads
    // answers_, so no lock is needed.
    if (!silent_) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedDns() {
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed that the thread was using.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // DNS numbers are big-endian, so the high byte goes first.
  static void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  // Writes each label after its length and ends with a zero byte: "low.test" becomes 3, low, 4,
  // test, 0. A final dot adds no empty label, since the loop stops once start reaches the end.
  // Labels must be non-empty and at most 63 bytes long.
  static std::string encode_name(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start < name.size()) {
      std::size_t dot = name.find('.', start);
      if (dot == std::string::npos) dot = name.size();
      out.push_back(static_cast<char>(dot - start));
      out += name.substr(start, dot - start);
      start = dot + 1;
    }
    out.push_back('\0');
    return out;
  }
  void serve() {
    char buffer[512];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      // A DNS header has 12 bytes. The -1 of a timed-out read also lands here, which leads back to
      // the check of stop_.
      if (n < 12) continue;
      // Steps over the question's name label by label, each length byte telling how far to jump,
      // until the zero byte of the root. The name is taken to be uncompressed.
      std::size_t q = 12;
      while (q < static_cast<std::size_t>(n) && buffer[q] != 0) q += static_cast<unsigned char>(buffer[q]) + 1;
      q += 5;  // the root label, type and class
      // A question cut off before its type and class gets no reply.
      if (q > static_cast<std::size_t>(n)) continue;
      // The first two bytes are the query's id, which the client needs to match the reply to its
      // question.
      std::string reply(buffer, 2);
      put16(reply, 0x8180);  // a response, recursion desired and available, no error
      // The four counts are one question, the answers, no authority records and no additional
      // ones. They must agree with what is appended below.
      put16(reply, 1);
      put16(reply, static_cast<std::uint16_t>(answers_.size()));
      put16(reply, 0);
      put16(reply, 0);
      // The question is echoed unchanged and directly after the 12 header bytes, where the name
      // pointer of every answer expects it.
      reply.append(buffer + 12, q - 12);
      for (const auto& record : answers_) {
        // The two top bits mark a pointer and the remaining 0x00C is offset 12.
        put16(reply, 0xC00C);  // the question's name
        put16(reply, record.type);
        // Class IN, then the 32-bit time to live of 60 seconds written as two halves, 0 and 60.
        put16(reply, 1);
        put16(reply, 0);
        put16(reply, 60);
        // Collected apart from the reply because its length has to be written before it. For an
        // SRV record that is six bytes plus the encoded target.
        std::string data;
        if (record.type == 33) {
          put16(data, record.priority);
          put16(data, record.weight);
          put16(data, record.port);
          data += encode_name(record.target);
        } else {
          data = record.target;
        }
        put16(reply, static_cast<std::uint16_t>(data.size()));
        reply += data;
      }
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  }

  int fd_;
  std::uint16_t port_ = 0;
  std::vector<Record> answers_;
  bool silent_;
  // Atomic because the test's thread sets it while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The hooks of one test: a wall clock it moves, a lookup table it fills, a count of lookups.
struct Hooks {
  std::shared_ptr<std::atomic<std::int64_t>> now_ms = std::make_shared<std::atomic<std::int64_t>>(1'700'000'000'000);
  std::shared_ptr<std::map<std::string, std::vector<asio::ip::address>>> table =
      std::make_shared<std::map<std::string, std::vector<asio::ip::address>>>();
  std::shared_ptr<std::atomic<int>> lookups = std::make_shared<std::atomic<int>>(0);

  Hooks() {
    ResolverHooks hooks;
    // The clock is read afresh on each call, so advance() takes effect at once without
    // reinstalling the hook.
    hooks.wall_clock = [now = now_ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now->load())); };
    // The table is captured by pointer, so names entered after construction are found. A name that
    // is absent fails the lookup, while one with an empty list succeeds and yields no address.
    hooks.system_lookup = [table = table, lookups = lookups](const std::string& host)
        -> olvex::utils::Result<std::vector<asio::ip::address>, std::string> {
      // Counted before the search, so failed lookups count as well.
      lookups->fetch_add(1);
      auto it = table->find(host);
      if (it == table->end()) return olvex::utils::fail(std::string("Name or service not known (code -2)"));
      return it->second;
    };
    set_resolver_hooks(std::move(hooks));
  }
  // Puts empty hooks back, so the next test does not inherit this clock and table.
  ~Hooks() { set_resolver_hooks({}); }
  // A negative duration sets the clock back.
  void advance(std::chrono::milliseconds by) { now_ms->fetch_add(by.count()); }
};

std::unique_ptr<olvex::runtime::Runtime> make_runtime() { return std::move(olvex::runtime::Runtime::create().value()); }

// Runs one SRV resolution to its end on the runtime. The outer value() unwraps only the result of
// block_on; the status result inside is returned, failure included, for the test to judge.
StatusResult<SrvTarget> srv(olvex::runtime::Runtime& rt, std::string host, std::vector<std::string> servers,
                            std::chrono::milliseconds limit = 2s) {
  // Host and options are parameters rather than captures, because a coroutine copies its
  // parameters into its frame, while captures stay in the lambda object.
  auto body = [](std::string host, QueryOptions options) -> asio::awaitable<StatusResult<SrvTarget>> {
    co_return co_await resolve_srv_target(std::move(host), options);
  };
  return std::move(rt.block_on(body(std::move(host), QueryOptions{10, limit, std::move(servers)})).value());
}

// Runs the whole Java query, from address to decoded status, in the same way as srv(), with a
// fixed limit of two seconds. An empty server list suits the tests that need no SRV answer.
StatusResult<ServerStatus> java(olvex::runtime::Runtime& rt, std::string address, std::vector<std::string> servers) {
  auto body = [](std::string address, QueryOptions options) -> asio::awaitable<StatusResult<ServerStatus>> {
    co_return co_await query_java_status(std::move(address), std::move(options));
  };
  return std::move(rt.block_on(body(std::move(address), QueryOptions{10, 2s, std::move(servers)})).value());
}

bool have_dnsmasq() { return std::filesystem::exists(kDnsmasq); }

TEST(SrvLookup, PrioritiesFinalDotsAndMissingNames) {
  if (!have_dnsmasq()) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)";
  Hooks hooks;
  auto rt = make_runtime();
  // The smaller priority wins: 5 beats 10 although the other record has weight 90 against 1. Two
  // of the targets end in a dot, which must be gone from the result.
  Dnsmasq dns({"_minecraft._tcp.pick.test,high.test,1000,10,90", "_minecraft._tcp.pick.test,low.test.,2000,5,1",
               "_minecraft._tcp.dot.test,target.test.,25570,0,0"});
  auto picked = srv(*rt, "pick.test", {dns.server()});
  ASSERT_TRUE(picked) << olvex_message(picked.error());
  EXPECT_EQ(*picked, (SrvTarget{"low.test", 2000}));
  auto dotted = srv(*rt, "dot.test", {dns.server()});
  ASSERT_TRUE(dotted);
  EXPECT_EQ(*dotted, (SrvTarget{"target.test", 25570}));
  // The name lies under ".test" but has no record, so dnsmasq itself answers that it does not
  // exist.
  auto missing = srv(*rt, "missing.test", {dns.server()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StatusErrorKind::Resolve);
  // rfind from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(missing.error().message.rfind("SRV lookup failed: ", 0), 0u) << missing.error().message;
}

// Of equal priorities the first in the answer wins, whatever the weights or names; records of
// other types are passed over, and an answer without an SRV record is "No SRV records found".
TEST(SrvLookup, TheAnswersOrderDecidesAmongEqualPriorities) {
  using R = ScriptedDns;
  // An empty "chosen" means that the lookup is expected to fail.
  struct Case {
    std::vector<ScriptedDns::Record> answers;
    std::optional<SrvTarget> chosen;
  };
  // The first two cases hold the same records in opposite order, and the winner changes with them.
  // In the third, 9 comes first but loses to both fives, and the earlier five, port 1004, is
  // taken.
  const std::vector<Case> cases = {
      {{R::srv(5, 0, 1001, "zeta.test"), R::srv(5, 100, 1002, "alpha.test")}, SrvTarget{"zeta.test", 1001}},
      {{R::srv(5, 100, 1002, "alpha.test"), R::srv(5, 0, 1001, "zeta.test")}, SrvTarget{"alpha.test", 1002}},
      {{R::srv(9, 0, 1003, "late.test"), R::srv(5, 0, 1004, "low.test"), R::srv(5, 0, 1005, "tie.test")},
       SrvTarget{"low.test", 1004}},
      {{R::a(), R::srv(7, 0, 1006, "after-a.test")}, SrvTarget{"after-a.test", 1006}},
      {{R::a()}, std::nullopt},
      {{}, std::nullopt},
  };
  Hooks hooks;
  auto rt = make_runtime();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // The false makes the server reply even for the empty list, so that case tests an empty answer
    // and not a timeout.
    ScriptedDns dns(c.answers, false);
    // A host of its own per case, so that no case answers from the cache of another.
    auto outcome = srv(*rt, "order" + std::to_string(n++) + ".test", {dns.server()});
    if (c.chosen) {
      ASSERT_TRUE(outcome) << olvex_message(outcome.error());
      EXPECT_EQ(*outcome, *c.chosen);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().kind, StatusErrorKind::Resolve);
      EXPECT_EQ(outcome.error().message, "No SRV records found");
    }
  }
}

TEST(SrvLookup, ASilentServerEndsInTheStepsLimit) {
  Hooks hooks;
  auto rt = make_runtime();
  ScriptedDns silent;
  const auto start = std::chrono::steady_clock::now();
  // The limit is 300 ms, and the bound of 3 s below is wide enough for a slow machine while still
  // catching a query that ignores the limit.
  auto outcome = srv(*rt, "quiet.test", {silent.server()}, 300ms);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, StatusErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(SrvLookup, TheCacheIsFreshForLessThan300Seconds) {
  if (!have_dnsmasq()) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)";
  Hooks hooks;
  auto rt = make_runtime();
  {
    // The inner scope ends the server once its record is cached. Later calls name a different
    // server and still succeed, so the cached answer does not depend on which server is asked.
    Dnsmasq dns({"_minecraft._tcp.kept.test,target.test,25570,0,0"});
    ASSERT_TRUE(srv(*rt, "kept.test", {dns.server()}));
  }
  // The server is gone: only the cache can answer now.
  ScriptedDns silent;
  // At 299.9 s the entry is still used. The next 100 ms bring its age to exactly 300 s, which
  // already counts as stale, and the silent server then lets the query fail.
  hooks.advance(299'900ms);
  EXPECT_TRUE(srv(*rt, "kept.test", {silent.server()}, 200ms));
  hooks.advance(100ms);
  EXPECT_FALSE(srv(*rt, "kept.test", {silent.server()}, 200ms));
}

TEST(AddressCache, FreshnessOnTheWallClock) {
  Hooks hooks;
  (*hooks.table)["cached.test"] = {asio::ip::make_address("127.0.0.1")};
  auto rt = make_runtime();
  // Resolves the same host and port each time; the count of lookups then shows whether the cache
  // or the hook answered.
  auto resolve = [&] {
    auto body = []() -> asio::awaitable<StatusResult<SocketAddress>> {
      co_return co_await resolve_address("cached.test", 25565, 1s);
    };
    return rt->block_on(body()).value();
  };
  ASSERT_TRUE(resolve());
  EXPECT_EQ(hooks.lookups->load(), 1);
  hooks.advance(299'900ms);
  ASSERT_TRUE(resolve());
  EXPECT_EQ(hooks.lookups->load(), 1);
  // The age is now exactly 300 s, so the next call looks the name up again and stamps the entry
  // anew.
  hooks.advance(100ms);
  ASSERT_TRUE(resolve());
  EXPECT_EQ(hooks.lookups->load(), 2);
  // A stamp in the future (the clock was set back) is not fresh either.
  hooks.advance(-10'000ms);
  // That entry was stamped at 300 s and the clock now shows 290 s, giving it an age of -10 s.
  // Testing only for an age below 300 s would accept it.
  ASSERT_TRUE(resolve());
  EXPECT_EQ(hooks.lookups->load(), 3);
  (*hooks.table)["empty.test"] = {};
  auto body = []() -> asio::awaitable<StatusResult<SocketAddress>> {
    co_return co_await resolve_address("empty.test", 1, 1s);
  };
  // The lookup itself succeeds here with an empty list, which must become an error of its own and
  // not an access to a missing first address.
  auto none = rt->block_on(body()).value();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No addresses resolved");
}

TEST(JavaResolution, IPv4IsContactedAndBothAddressesListed) {
  Hooks hooks;
  FakeStatusServer fake(FakeStatusServer::Mode::Answer, R"({"description":"dual"})");
  (*hooks.table)["dual.test"] = {asio::ip::make_address("::1"), asio::ip::make_address("127.0.0.1")};
  auto rt = make_runtime();
  // The written port leads straight to the address lookup, so no DNS server is needed.
  auto status = java(*rt, "dual.test:" + std::to_string(fake.port()), {});
  ASSERT_TRUE(status) << olvex_message(status.error());
  // ::1 stands first in the table, yet the IPv4 address is contacted. The listed addresses keep
  // the order of the lookup.
  EXPECT_EQ(status->ip, "127.0.0.1");
  ASSERT_TRUE(status->dns);
  EXPECT_EQ(status->dns->addresses, (std::vector<std::string>{"::1", "127.0.0.1"}));
  EXPECT_EQ(fake.handshake_host(), "dual.test");
}

TEST(JavaResolution, AnSrvRedirectedServer) {
  if (!have_dnsmasq()) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)";
  Hooks hooks;
  FakeStatusServer fake(FakeStatusServer::Mode::Answer, R"({"description":"redirected"})");
  (*hooks.table)["target.test"] = {asio::ip::make_address("127.0.0.1")};
  // The record carries the port the fake server was given, since the address queried below names
  // none.
  Dnsmasq dns({"_minecraft._tcp.play.test,target.test.," + std::to_string(fake.port()) + ",0,0"});
  auto rt = make_runtime();
  auto status = java(*rt, "play.test", {dns.server()});
  ASSERT_TRUE(status) << olvex_message(status.error());
  EXPECT_EQ(std::get<JavaStatus>(status->details).description, "redirected");
  // The status keeps the host as it was typed but reports the port from the record, while the
  // handshake names the target host.
  EXPECT_EQ(status->host, "play.test");
  EXPECT_EQ(status->port, fake.port());
  EXPECT_EQ(fake.handshake_host(), "target.test");
  EXPECT_EQ(fake.handshake_port(), fake.port());
  // With the port written out there is no SRV lookup: play.test itself is looked up.
  auto direct = java(*rt, "play.test:25565", {dns.server()});
  // The table has no entry for play.test, so the direct lookup fails; a success would mean that
  // the SRV record had been followed after all.
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, StatusErrorKind::Resolve);
}

TEST(JavaResolution, AnIpLiteralIsNeverLookedUp) {
  Hooks hooks;
  ScriptedDns silent;
  FakeStatusServer fake(FakeStatusServer::Mode::Answer, R"({"description":"literal"})");
  auto rt = make_runtime();
  const auto start = std::chrono::steady_clock::now();
  // Without a port the literal still asks no SRV record (the silent server would hold it 2 s).
  auto status = java(*rt, "127.0.0.1:" + std::to_string(fake.port()), {silent.server()});
  ASSERT_TRUE(status);
  EXPECT_EQ(hooks.lookups->load(), 0);
  // What answers on the default port depends on the machine, so the outcome is ignored. Only the
  // time and the lookup count matter: waiting for the silent server would take the full 2 s and
  // break the 1.5 s bound.
  auto defaulted = java(*rt, "127.0.0.1", {silent.server()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(hooks.lookups->load(), 0);
  (void)defaulted;
}

// An instance's server list as the launcher lists it, with statuses: minecraft-protocol's real
// server by its address, and a fake one reached through an SRV record.
TEST(ServerListStatuses, TheRealServerAndAnSrvRedirectedOne) {
  if (!have_dnsmasq()) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)";
  const auto peers = olvex::test::peers_folder() / "nbt";
  if (!olvex::test::peer_installed_in("nbt", "minecraft-protocol")) {
    GTEST_SKIP() << "minecraft-protocol is not installed (scripts/peers.sh)";
  }
  Hooks hooks;
  FakeStatusServer redirected(FakeStatusServer::Mode::Answer, R"({"players":{"max":8,"online":2},"description":"via SRV"})");
  (*hooks.table)["target.test"] = {asio::ip::make_address("127.0.0.1")};
  Dnsmasq dns({"_minecraft._tcp.play.test,target.test.," + std::to_string(redirected.port()) + ",0,0"});
  // The listing call below takes no query options, so the DNS server is passed through the
  // endpoint table instead. The rest of the table is kept.
  auto table = olvex::utils::addresses::endpoints();
  table.srv_dns_servers = {dns.server()};
  olvex::utils::addresses::override_endpoints(table);

  FILE* node = ::popen(("node '" + (peers / "status_server.js").string() + "'").c_str(), "r");
  ASSERT_NE(node, nullptr);
  char line[256] = {};
  // The script's first line is JSON with its port. Reading it also waits until the script has
  // started far enough to print it.
  ASSERT_NE(std::fgets(line, sizeof line, node), nullptr);
  const auto started = olvex::json::parse(line);
  ASSERT_TRUE(started && started->find("port"));

  olvex::test::TempDir dir;
  namespace server = olvex::instance::helpers::server;
  server::ServerList servers(2);
  servers[0].name = "Real";
  servers[0].ip = "127.0.0.1:" + std::to_string(started->find("port")->as_u64());
  servers[1].name = "Redirected";
  servers[1].ip = "play.test";
  const auto path = dir.path() / "servers.dat";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the listing reads it.
  std::ofstream(path, std::ios::binary) << *server::encode_servers_dat(servers);

  auto rt = make_runtime();
  // The path is a parameter for the same reason as in srv(): it must live in the coroutine's
  // frame. The status query is handed over as a function, so the listing does real queries here.
  auto body = [](std::filesystem::path path) -> asio::awaitable<olvex::utils::Result<server::ServerList, olvex::utils::OlvexError>> {
    co_return co_await olvex::instance::commands::list_game_servers(path, true, &query_status);
  };
  auto listed = rt->block_on(body(path)).value();
  ::pclose(node);
  // Restores the default endpoints before the assertion on the result, which would leave the test
  // early on failure.
  olvex::utils::addresses::override_endpoints(olvex::utils::addresses::Endpoints{});
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE((*listed)[0].online);
  EXPECT_EQ((*listed)[0].description, "Peer server");
  EXPECT_EQ((*listed)[0].players_max, 42u);
  EXPECT_TRUE((*listed)[1].online);
  EXPECT_EQ((*listed)[1].description, "via SRV");
  EXPECT_EQ((*listed)[1].players_online, 2u);
  // The handshake shows that the second entry was reached through the SRV target and not under its
  // listed name.
  EXPECT_EQ(redirected.handshake_host(), "target.test");
}

}  // namespace
}  // namespace mc_server_status
