// The platform client against references in the same run: 2,000 friend-list GETs through the
// request layer (session lookup, bearer header, TLS, the answer read and decoded), 8 at once,
// beside `curl --parallel --parallel-max 8` fetching the same URLs from the same loopback TLS
// server; and a friends list of 20,000 entries decoded by the client beside nlohmann-json
// reading the same members. The ratios are printed at the end.
//
//   build/dev/bench/bench_vkelm_request_bench [--requests=2000]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_answers.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/platform_settings.hpp"
#include "support/bench_app.hpp"
#include "support/platform_fake.hpp"
#include "support/tool_run.hpp"
#include "support/side_times.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace olvex;

// Set from the command line before any benchmark runs; curl and the client both read it, so they
// make the same number of requests.
std::size_t g_requests = 2000;
// Shared by curl's --parallel-max and the number of coroutines, which keeps both sides at the same
// concurrency.
constexpr std::size_t kAtOnce = 8;
constexpr std::size_t kDecodedFriends = 20'000;
// Global because main reads the means after the benchmarks have finished.
olvex::bench::SideTimes g_times;

void record(benchmark::State& state, const std::string& name, double seconds) {
  g_times.record(state, name, seconds);
}

// Makes a JSON array whose entries differ, so that decoders meet optional members both present and
// absent. Every third entry is online and every fourth has the last two members: entry 4 has
// friendship_id 1004 and id 50004, is offline, and names an instance.
std::string friends_text(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"friendship_id":)" + std::to_string(1000 + i) + R"(,"id":)" + std::to_string(50000 + i) +
            R"(,"username":"member)" + std::to_string(i) + R"(","display_name":"Member )" + std::to_string(i) +
            R"(","avatar_url":"/media/avatars/)" + std::to_string(i) + R"(.png","online":)" + (i % 3 ? "false" : "true") +
            (i % 4 == 0 ? R"(,"instance_name":"Campus Pack","last_seen_at":"2026-12-19T10:00:00Z")" : "") + "}";
  }
  return text + "]";
}

// The loopback platform: one friends list of 20 at every path.
struct Platform : bench::PlatformFake {
  // The 20 must match the size that fetch_share expects of each answer.
  Platform() : PlatformFake("vkelm", friends_text(20)) {}
  // The query makes each URL distinct, while the answer stays the same.
  std::string url(std::size_t i) const {
    return "https://" + account::platform_host() + "/api/community/launcher/friends?n=" + std::to_string(i);
  }
};

// One server for both request benchmarks, started at first use and stopped at exit, when its
// temporary root is removed as well.
Platform& platform() {
  static Platform p;
  return p;
}

void BM_Curl(benchmark::State& state) {
  Platform& p = platform();
  const fs::path config = p.root / "curl.conf";
  {
    // The block closes the stream, so the whole file is flushed before curl opens it.
    std::ofstream out(config);
    for (std::size_t i = 0; i < g_requests; ++i) {
      // Each URL needs an output of its own, since curl applies an output option to a single URL.
      out << "url = \"" << p.url(i) << "\"\noutput = \"/dev/null\"\nheader = \"Authorization: Bearer bench\"\n";
    }
  }
  // --connect-to leads the platform's host name to the loopback port, while the certificate is
  // still checked against that name through the given CA.
  const std::vector<std::string> command = {"curl",           "-s", "--no-progress-meter", "--parallel", "--parallel-max",
                                            std::to_string(kAtOnce), "--cacert", p.ca_file().string(),
                                            "--connect-to", p.connect_to(), "-K", config.string()};
  for (auto _ : state) {
    auto run = bench::run_tool(command);
    if (!run || run->exit_code != 0) state.SkipWithError("curl failed");
    record(state, "curl", run ? run->ms / 1000.0 : 0);
  }
  // The library scales this by the iterations and divides by the time: 2,000 requests at 0.5 s an
  // iteration show as 4,000 per second.
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(g_requests), benchmark::Counter::kIsIterationInvariantRate);
}

// One of several coroutines that draw from a common counter, so a quick one simply takes more
// requests. `next` is held by reference and must outlive all of them.
asio::awaitable<bool> fetch_share(shell::AppHandle app, std::atomic<std::size_t>& next) {
  bool ok = true;
  // fetch_add answers the value before the increment, so exactly g_requests draws pass in total.
  // Each coroutine stops on one draw too many: 2,000 requests with 8 coroutines leave the counter
  // at 2,008.
  while (next.fetch_add(1) < g_requests) {
    auto friends = co_await account::helpers::vkelm::fetch_vkelm_friends(app);
    // A failure sticks in `ok` but does not end the loop, so the remaining requests are still
    // made.
    ok = ok && friends && friends->size() == 20;
  }
  co_return ok;
}

void BM_PlatformClient(benchmark::State& state) {
  Platform& p = platform();
  auto rt = bench::bench_runtime();
  // The application is set up and signed in once, before the timed rounds; its home lies under the
  // platform's root and is removed with it.
  shell::App app = bench::bench_app(p.root / "home", *rt);
  p.sign_in_member(app, *rt);
  for (auto _ : state) {
    // A new counter for each round, as the last one has run past the limit.
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<bool>> shares;
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      shares.push_back(asio::co_spawn(rt->executor(), fetch_share(app.handle(), next), asio::use_future));
    }
    bool ok = true;
    // get() stands on the left so that each future is awaited even after a failure. With the
    // operands swapped, && would skip the wait, and coroutines could go on using `next` after it
    // is gone.
    for (auto& share : shares) ok = share.get() && ok;
    if (!ok) state.SkipWithError("a request failed");
    record(state, "client", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(g_requests), benchmark::Counter::kIsIterationInvariantRate);
}

// Both decoders read this same text.
const std::string& big_list() {
  static const std::string text = friends_text(kDecodedFriends);
  return text;
}

void BM_DecodeClient(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto value = json::parse(big_list());
    std::vector<account::helpers::vkelm::LauncherFriendResponse> friends;
    // The parse result is tested before it is dereferenced, and the size test catches a decode
    // that succeeds but drops entries.
    if (!value || !account::helpers::vkelm::decode_friends(*value, friends) || friends.size() != kDecodedFriends) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(friends);
    record(state, "decode client", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Fills the same structure as the client's decoder, so that both sides end with equal work done:
// text parsed and members copied out.
void BM_DecodeNlohmann(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const nlohmann::json document = nlohmann::json::parse(big_list());
    std::vector<account::helpers::vkelm::LauncherFriendResponse> friends;
    // The array's length is known after parsing, so the vector is allocated once.
    friends.reserve(document.size());
    for (const auto& element : document) {
      account::helpers::vkelm::LauncherFriendResponse f;
      // at() throws when a member is missing, so these six are required.
      f.friendship_id = element.at("friendship_id").get<std::uint64_t>();
      f.id = element.at("id").get<std::uint64_t>();
      f.username = element.at("username").get<std::string>();
      f.display_name = element.at("display_name").get<std::string>();
      f.avatar_url = element.at("avatar_url").get<std::string>();
      f.online = element.at("online").get<bool>();
      // The two optional members may be absent or null; either way the field keeps its default.
      if (auto it = element.find("instance_name"); it != element.end() && !it->is_null()) f.instance_name = it->get<std::string>();
      if (auto it = element.find("last_seen_at"); it != element.end() && !it->is_null()) f.last_seen_at = it->get<std::string>();
      friends.push_back(std::move(f));
    }
    benchmark::DoNotOptimize(friends);
    record(state, "decode nlohmann", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Manual time makes the library use what record() sets. With the iterations fixed at 5, a side
// makes 10,000 requests by default.
BENCHMARK(BM_Curl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlatformClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DecodeNlohmann)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double mean(const std::string& name) { return g_times.mean(name); }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The prefix is 11 characters long, so the number starts right after it. The argument stays in
    // argv, which works because nothing below rejects arguments the library does not know.
    if (std::strncmp(argv[i], "--requests=", 11) == 0) g_requests = std::stoul(argv[i] + 11);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A side left out by a filter has a mean of 0; its ratio is then skipped, which also avoids
  // dividing by zero. Rates are the inverse of times, so curl's time goes on top: 0.4 s against
  // the client's 0.5 s gives 80 %.
  if (mean("client") > 0 && mean("curl") > 0) {
    std::printf("friend-list GETs, %zu at once: the client reaches %.0f %% of curl's rate\n", kAtOnce,
                100.0 * mean("curl") / mean("client"));
  }
  // This is a ratio of times, not rates, so the client goes on top and less than 1 means it is
  // faster: 6 ms against 12 ms prints 0.50x.
  if (mean("decode client") > 0 && mean("decode nlohmann") > 0) {
    std::printf("%zu friends decoded: the client takes %.2fx nlohmann-json's time\n", kDecodedFriends,
                mean("decode client") / mean("decode nlohmann"));
  }
  return 0;
}
