// A download's first request from a fresh HTTP client (a lookup, a connect, one small file)
// from a loopback server reached by its address and by a host name that goes through curl's
// resolver thread (the machine's own name, or "localhost." with its final dot). A fresh client
// has no name cached, so every iteration by name pays a lookup; the connection that follows
// it must not wait for anything more. The ratio by name over by address is printed at the end.
//
//   build/dev/bench/bench_named_host_bench [--rounds=200]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/runtime.hpp"
#include "support/loopback_file_server_process.hpp"
#include "support/loopback_name.hpp"
#include "tasks/net/client.hpp"

namespace {

namespace fs = std::filesystem;
namespace net = olvex::tasks::net;

int g_rounds = 200;
fs::path g_dir;
std::unique_ptr<olvex::bench::LoopbackFileServerProcess> g_server;
std::optional<std::string> g_name;
std::map<std::string, std::pair<double, int>> g_seconds;

boost::asio::awaitable<bool> fetch_once(net::HttpClient client, olvex::utils::url::Url url) {
  auto response = co_await client.send(net::Request::get(url));
  if (!response || response->status() != 200) co_return false;
  auto body = co_await response->read_all(1 << 20);
  co_return body && body->size() == 8192;
}

void run_rounds(benchmark::State& state, const std::string& host, const std::string& label) {
  auto runtime = olvex::runtime::Runtime::create().value();
  const auto url =
      olvex::utils::url::Url::parse("http://" + host + ":" + std::to_string(g_server->port()) + "/small.bin").value();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < g_rounds; ++i) {
      net::ClientOptions options;
      options.routing = net::Routing{};
      options.connect_timeout = std::chrono::seconds(15);
      options.read_timeout = std::chrono::seconds(15);
      auto client = net::HttpClient::build(runtime->executor(), std::move(options)).value();
      auto done = runtime->block_on(fetch_once(std::move(client), url));
      if (!done || !*done) {
        state.SkipWithError("a request failed");
        break;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_seconds[label].first += seconds;
    g_seconds[label].second += 1;
  }
  const auto& [seconds, iterations] = g_seconds[label];
  if (iterations > 0) state.counters["ms_per_request"] = seconds * 1000.0 / iterations / g_rounds;
  runtime->shutdown();
}

void BM_FreshClientByAddress(benchmark::State& state) { run_rounds(state, "127.0.0.1", "address"); }

void BM_FreshClientByName(benchmark::State& state) {
  if (!g_name) {
    state.SkipWithError("no host name resolves to loopback only");
    return;
  }
  run_rounds(state, *g_name, "name");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  // The server's process is forked before this one runs any thread.
  g_dir = fs::temp_directory_path() / ("olvex-named-host-bench-" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  std::ofstream(g_dir / "small.bin", std::ios::binary) << std::string(8192, 'x');
  g_server = olvex::bench::LoopbackFileServerProcess::start(g_dir);
  if (!g_server) {
    std::fprintf(stderr, "the file server process could not be started\n");
    fs::remove_all(g_dir);
    return 1;
  }
  const olvex::test::LoopbackName loopback = olvex::test::loopback_host_name();
  g_name = loopback.name;
  if (!g_name) std::fprintf(stderr, "by name: skipped, %s\n", loopback.why.c_str());

  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RegisterBenchmark("BM_FreshClientByAddress", &BM_FreshClientByAddress)
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("BM_FreshClientByName", &BM_FreshClientByName)
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_server->stop();
  fs::remove_all(g_dir);

  const auto mean = [](const std::string& label) {
    const auto it = g_seconds.find(label);
    return it == g_seconds.end() || it->second.second == 0 ? 0.0 : it->second.first / it->second.second;
  };
  if (mean("address") > 0 && mean("name") > 0) {
    std::printf("by name / by address: %.2f (%s)\n", mean("name") / mean("address"), g_name->c_str());
  }
  return 0;
}
