// The tunnel's node list with delay tests against the fake core answering each after 100 ms,
// beside the ideal in the same run: five rounds of six tests (500 ms) plus one "/proxies" round
// trip (goal: within 1.2 times). And the stop's end of the core, from the kill to the reaped
// process, beside a bare SIGKILL and waitid of the same fake.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "accelerator/ipv6/tunnel_core.hpp"
#include "platform/game_process.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/side_times.hpp"

namespace {

namespace fs = std::filesystem;
namespace ipv6 = olvex::accelerator::ipv6;
using Clock = std::chrono::steady_clock;

// Carries times from one benchmark to a later one, which divides the means. "ours" must be
// recorded before "ideal" is reported, and "stop" before "bare".
olvex::bench::SideTimes g_times;

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
// back. ntohs is needed because the field is in network order: port 40000 would read as 16540 on a
// little-endian machine.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True once something listens on the port; a refused connection gives false.
bool accepting(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A tunnel directory with the fake core in the real one's place and a configuration of its own.
struct Directory {
  // Members are initialised in the order they are declared, so dir must stay above root.
  fs::path dir = fs::temp_directory_path() / ("olvex-bench-tunnel-" + std::to_string(::getpid()));
  fs::path root = dir / "ipv6";
  std::uint16_t controller = free_port();
  // Goes both into config.json and into the requests, which have to agree.
  std::string secret = "0f8fad5b-d9cb-469f-a165-70867728950e";

  Directory() {
    fs::create_directories(root);
    fs::copy_file(OLVEX_FAKE_CORE, ipv6::core_executable_path(root), fs::copy_options::overwrite_existing);
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // complete on disk before a core is started.
    std::ofstream(root / "config.json") << "{\n  \"external-controller\": \"127.0.0.1:" << controller
                                        << "\",\n  \"mixed-port\": " << free_port() << ",\n  \"secret\": \"" << secret
                                        << "\"\n}\n";
  }
  ~Directory() { fs::remove_all(dir); }
  // Returns once a connection succeeds, so a core must have been launched before the call.
  void wait_ready() const {
    while (!accepting(controller)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

// The delay is put into the environment before the launch because a process receives its
// environment when it starts.
void BM_NodeListWithDelayTests(benchmark::State& state) {
  ::setenv("FAKE_CORE_DELAY_MS", "100", 1);
  Directory directory;
  auto runtime = olvex::runtime::Runtime::create().value();
  olvex::runtime::AsyncMutex<ipv6::Ipv6Service> managed;
  {
    // The guard lives only in this block. The lock is therefore free again when
    // retrieve_ipv6_nodes is handed the mutex.
    auto service = runtime->block_on(managed.lock()).value();
    service->core = ipv6::launch_tunnel_core(directory.root, ipv6::new_core_mark()).value();
    // Port and secret are filled in by hand and must be those written to config.json.
    service->controller_port = directory.controller;
    service->controller_secret = directory.secret;
  }
  directory.wait_ready();
  ipv6::Ipv6Host host{olvex::runtime::real_sleeper(),
                      [&]() -> olvex::utils::Result<fs::path, std::string> { return directory.dir; }, "", std::nullopt,
                      nullptr};
  for (auto _ : state) {
    const auto began = Clock::now();
    auto nodes = runtime->block_on(ipv6::retrieve_ipv6_nodes(managed, host, true)).value();
    // Six at a time, 29 nodes take five rounds (four of 6 and one of 5), which at 100 ms each is
    // the 500 ms of the ideal.
    if (!nodes || nodes->size() != 29) state.SkipWithError("node list failed");
    g_times.record(state, "ours", std::chrono::duration<double>(Clock::now() - began).count());
  }
  auto service = runtime->block_on(managed.lock()).value();
  // The core is killed before directory goes out of scope and deletes the files it was started
  // from.
  ipv6::kill_core_process(*service->core);
}
BENCHMARK(BM_NodeListWithDelayTests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_IdealFiveRoundsAndOneProxiesTrip(benchmark::State& state) {
  Directory directory;
  auto runtime = olvex::runtime::Runtime::create().value();
  auto core = ipv6::launch_tunnel_core(directory.root, ipv6::new_core_mark()).value();
  directory.wait_ready();
  for (auto _ : state) {
    const auto began = Clock::now();
    auto proxies = runtime->block_on(ipv6::ipv6_http_body(olvex::runtime::real_sleeper(), directory.controller,
                                                          directory.secret, "GET", "/proxies", std::nullopt))
                       .value();
    if (!proxies) state.SkipWithError("no /proxies");
    const double trip = std::chrono::duration<double>(Clock::now() - began).count();
    // The five rounds are added as a constant, not run: a trip of 3 ms is recorded as 0.503 s.
    g_times.record(state, "ideal", trip + 0.5);
  }
  ipv6::kill_core_process(core);
  // A filter may have left out the other benchmark, and then there is no ratio to give.
  if (g_times.has("ours")) state.counters["ours_over_ideal"] = g_times.mean("ours") / g_times.mean("ideal");
}
BENCHMARK(BM_IdealFiveRoundsAndOneProxiesTrip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_StopKillToReaped(benchmark::State& state) {
  Directory directory;
  for (auto _ : state) {
    // The kill ends the core, so each iteration needs a new one. Launching and waiting stay
    // outside the clock.
    auto core = ipv6::launch_tunnel_core(directory.root, ipv6::new_core_mark()).value();
    directory.wait_ready();
    const auto began = Clock::now();
    ipv6::kill_core_process(core);
    g_times.record(state, "stop", std::chrono::duration<double>(Clock::now() - began).count());
    // The bare variant times the kill and the reaping together, so the comparison holds only if
    // the process is already reaped here.
    if (!core.process->reaped()) state.SkipWithError("not reaped");
  }
}
BENCHMARK(BM_StopKillToReaped)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseManualTime();

void BM_BareKillAndWaitid(benchmark::State& state) {
  Directory directory;
  // These strings outlive the loop because argv holds pointers into them.
  const std::string program = ipv6::core_executable_path(directory.root).string();
  const std::string config = (directory.root / "config.json").string();
  const std::string root = directory.root.string();
  for (auto _ : state) {
    const char* argv[] = {program.c_str(), "-d", root.c_str(), "-f", config.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("spawn failed");
      // Going on would be harmful: pid could still be 0, and kill(0, SIGKILL) hits the caller's
      // whole process group, this benchmark included.
      break;
    }
    directory.wait_ready();
    const auto began = Clock::now();
    ::kill(pid, SIGKILL);
    // waitid with WEXITED blocks until the process has ended and reaps it, so the clock stops at
    // the same point as in the stop benchmark.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    g_times.record(state, "bare", std::chrono::duration<double>(Clock::now() - began).count());
  }
  if (g_times.has("stop")) state.counters["stop_over_bare"] = g_times.mean("stop") / g_times.mean("bare");
}
BENCHMARK(BM_BareKillAndWaitid)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseManualTime();

}  // namespace

// Benchmarks run in the order they are registered, which the ratios between them rely on.
BENCHMARK_MAIN();
