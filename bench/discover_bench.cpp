// Status queries of many slow servers at ten at a time, and the RSS reader on a large feed
// beside rss-parser (npm, tests/peers), in the same run.
//
//   bench_discover_bench --benchmark_filter=StatusBatch   # wall time against 1.2 × 10 × 50 ms
//   bench_discover_bench --benchmark_filter=Feed          # ours against rss-parser's per parse
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "discover/helpers/rss/rss_reader.hpp"
#include "mc-server-status/server_status.hpp"
#include "runtime/runtime.hpp"
#include "support/timing.hpp"
#include "utils/json/value.hpp"

namespace {

// The queries go to one server at one address, so its connections have to overlap: answered one
// after another, 100 waits of 50 ms would take 5,000 ms.
constexpr int kServers = 100;
constexpr std::size_t kAtOnce = 10;
// StatusBatch multiplies the bare count() of this value into a bound in milliseconds, so the unit
// has to stay milliseconds.
constexpr auto kAnswerDelay = std::chrono::milliseconds(50);

// A status server on 127.0.0.1 that answers every connection 50 ms after its request arrived.
class SlowStatusServer {
 public:
  SlowStatusServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // below reads back which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 256);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    std::string json = R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":20,"online":1},"description":"slow"})";
    // The answer is built inside out, since each length goes before what it counts: packet id 0,
    // the JSON's length and the JSON form the body, then the body's own length goes in front.
    std::string body;
    mc_server_status::write_varint(body, 0);
    mc_server_status::write_varint(body, static_cast<std::int32_t>(json.size()));
    body += json;
    mc_server_status::write_varint(answer_, static_cast<std::int32_t>(body.size()));
    answer_ += body;
    // Started last, because the threads read fd_ and answer_ without a lock; neither changes from
    // here until the joins in the destructor.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~SlowStatusServer() {
    stopping_ = true;
    // The acceptor is joined first: it alone appends to clients_, so the vector stands still while
    // the next line walks it.
    acceptor_.join();
    for (auto& t : clients_) t.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout is what lets the loop see stopping_ when no connection arrives; a
      // timeout and a poll error both go round again.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.emplace_back([this, client] {
        // The handshake and the request come as two writes; the request's two bytes end them.
        std::string got;
        char buffer[512];
        while (got.size() < 2 || got.compare(got.size() - 2, 2, std::string("\x01\x00", 2)) != 0) {
          const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          // A peer that closes early ends only the reading; the thread still waits, tries to send
          // and closes the socket.
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(kAnswerDelay);
        ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        // Reads until the peer closes, since closing a socket with unread bytes can reset the
        // connection and lose the answer. The thread, and so the destructor's join, therefore
        // lasts as long as the peer keeps its side open.
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(client);
      });
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string answer_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> clients_;
};

void StatusBatch(benchmark::State& state) {
  // Declared before the server, so it is destroyed after it: the server joins its client threads
  // while the runtime still exists.
  auto rt = std::move(olvex::runtime::Runtime::create().value());
  SlowStatusServer server;
  std::vector<mc_server_status::BatchEntry> entries(kServers, {server.address(), false});
  // Takes the entries by value, so the coroutine's frame owns them, and each iteration moves from
  // a fresh copy while the outer vector stays whole.
  auto batch = [](std::vector<mc_server_status::BatchEntry> entries)
      -> boost::asio::awaitable<std::vector<mc_server_status::BatchOutcome>> {
    co_return co_await mc_server_status::query_statuses(std::move(entries),
                                                        mc_server_status::QueryOptions{kAtOnce, std::chrono::seconds(5), {}});
  };
  // With 100 servers at 10 at a time there are 10 rounds of 50 ms, 500 ms at best; the factor 1.2
  // allows 600 ms.
  const double bound_ms = 1.2 * std::ceil(double(kServers) / kAtOnce) * kAnswerDelay.count();
  std::vector<double> walls;
  for (auto _ : state) {
    std::size_t online = 0;
    walls.push_back(olvex::bench::timed_ms([&] {
      auto outcomes = rt->block_on(batch(entries));
      for (const auto& o : *outcomes) online += o.outcome ? 1 : 0;
    }));
    if (online != kServers) state.SkipWithError("a query failed");
  }
  state.counters["wall_ms"] = olvex::bench::median(walls);
  state.counters["bound_ms"] = bound_ms;
  // Going over the bound is only reported, as 0; it does not fail the benchmark.
  state.counters["within_bound"] = olvex::bench::median(walls) <= bound_ms ? 1 : 0;
}
// Real time, because the calling thread mostly waits and its CPU time would leave out the servers'
// delay.
BENCHMARK(StatusBatch)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 5 MB: 2,000 items with a 2.4 KB description each.
std::string generated_feed() {
  std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title><description>d</description>";
  const std::string filler(2400, 'x');
  for (int i = 0; i < 2000; ++i) {
    feed += "<item><title>Post " + std::to_string(i) + "</title><link>https://news.example/" + std::to_string(i) +
            "</link><description><![CDATA[<p>" + filler + "</p>]]></description><pubDate>Wed, 01 May 2024 16:30:00 GMT"
            "</pubDate><guid>id-" + std::to_string(i) + "</guid><category>News</category></item>";
  }
  return feed + "</channel></rss>";
}

// The sibling of the test data folder: tests/data gives tests/peers.
std::filesystem::path peers_folder() { return std::filesystem::path(OLVEX_TEST_DATA_DIR).parent_path() / "peers"; }

void FeedAgainstRssParser(benchmark::State& state) {
  const std::string feed = generated_feed();
  const auto file = std::filesystem::temp_directory_path() / "olvex-bench-feed.xml";
  // The temporary stream closes at the end of this statement, so the whole feed is written before
  // node opens the file.
  std::ofstream(file, std::ios::binary) << feed;
  constexpr int kRounds = 10;
  double theirs_ms = 0;
  if (std::filesystem::exists(peers_folder() / "node_modules" / "rss-parser")) {
    const std::string command = "node '" + (peers_folder() / "rss_feed.js").string() + "' '" + file.string() + "' --time " +
                                std::to_string(kRounds);
    if (FILE* node = ::popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, node) != nullptr) {
        if (auto answer = olvex::json::parse(line); answer && answer->find("ms")) {
          const auto* ms = answer->find("ms");
          // The number may parse as a float or as an integer, so both are read. It covers all
          // rounds: 250 ms over 10 rounds is 25 ms per parse.
          theirs_ms = (ms->is_f64() ? ms->as_f64() : static_cast<double>(ms->as_u64())) / kRounds;
        }
      }
      ::pclose(node);
    }
  }
  std::vector<double> ours;
  for (auto _ : state) {
    ours.push_back(olvex::bench::timed_ms([&] {
      // The result is local to the timed lambda, so freeing the parsed feed counts in our time
      // too.
      auto read = olvex::discover::helpers::rss::read_rss_feed(feed);
      if (!read || read->channel.item.size() != 2000) state.SkipWithError("the feed did not read");
      benchmark::DoNotOptimize(read);
    }));
  }
  std::filesystem::remove(file);
  state.counters["feed_mib"] = static_cast<double>(feed.size()) / (1 << 20);
  state.counters["ours_ms"] = olvex::bench::median(ours);
  state.counters["rss_parser_ms"] = theirs_ms;  // 0: rss-parser is not installed
  // Above 1 means ours is faster: 30 ms against 10 ms gives 3. Without a peer time the counter is
  // left out instead of showing 0.
  if (theirs_ms > 0) state.counters["speedup"] = theirs_ms / olvex::bench::median(ours);
}
BENCHMARK(FeedAgainstRssParser)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
