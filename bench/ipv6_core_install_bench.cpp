// Installing the tunnel core from a synthetic archive of about 150 MiB on a loopback file
// server, beside curl, sha256sum and unzip doing the same work on the same archive in the same
// run (goal: within 1.2 times their summed time). Each installation runs in a child process of
// its own, whose peak resident size is compared with the archive plus the executable plus 10 %.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "accelerator/ipv6/core_install.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_file_server.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace ipv6 = olvex::accelerator::ipv6;
namespace bench = olvex::bench;

// An executable that leaves room for the archive's own headers under the limit.
constexpr std::size_t kExecutableSize = 150u * 1024 * 1024 - 64 * 1024;

// The fixture both benchmarks and main share. The server is held by pointer so that main can stop
// it before it deletes dir, from which the server hands out files.
struct Setup {
  fs::path dir;
  fs::path archive;
  std::string digest;
  std::uint64_t archive_size = 0;
  std::unique_ptr<bench::LoopbackFileServer> server;
  std::string url;
};

// The first call builds everything and later calls return the same object. Both benchmarks call it
// ahead of their loops, so none of this work falls into a measured time.
Setup& setup() {
  static Setup s = [] {
    Setup made;
    made.dir = fs::temp_directory_path() / ("olvex-bench-ipv6-" + std::to_string(::getpid()));
    fs::create_directories(made.dir / "payload");
    {
      std::ofstream exe(made.dir / "payload" / "mihomo.exe", std::ios::binary);
      // The fixed seed gives the same executable in each run.
      std::mt19937_64 random(7);
      std::string block(1 << 20, '\0');
      // Full blocks of 1 MiB go out until the last one, which is cut short: 149 blocks leave
      // 983,040 bytes of kExecutableSize for the 150th.
      for (std::size_t written = 0; written < kExecutableSize; written += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
          const std::uint64_t word = random();
          std::memcpy(block.data() + i, &word, 8);
        }
        // Just the first block starts with "MZ", the two bytes a Windows executable begins with;
        // the change must come before the write below.
        if (written == 0) block[0] = 'M', block[1] = 'Z';
        exe.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kExecutableSize - written)));
      }
    }
    // The folders below "served" spell the same path as the URL made further down, so that URL
    // leads to this archive.
    const fs::path served = made.dir / "served" / "MetaCubeX/mihomo/releases/download/v1.19.31";
    fs::create_directories(served);
    made.archive = served / std::string(ipv6::kCoreArchiveName);
    // Changing into the folder first makes the entry a bare "mihomo.exe", the name unzip asks for
    // later. With -0 the bytes are stored uncompressed, so the archive is slightly larger than the
    // executable.
    const std::string zip = "cd " + (made.dir / "payload").string() + " && zip -0 -q " + made.archive.string() + " mihomo.exe";
    if (std::system(zip.c_str()) != 0) std::abort();
    made.archive_size = fs::file_size(made.archive);
    std::ifstream in(made.archive, std::ios::binary);
    // The whole archive sits in this string for hashing. It is destroyed when the lambda returns,
    // before a child is forked, so it does not count towards what a child inherits.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    made.digest = olvex::utils::sha256_hex(bytes);
    made.server = std::make_unique<bench::LoopbackFileServer>(made.dir / "served");
    made.url = made.server->url("MetaCubeX/mihomo/releases/download/v1.19.31/" + std::string(ipv6::kCoreArchiveName));
    return made;
  }();
  return s;
}

// Crosses the pipe as raw bytes, so it must stay free of pointers, strings and other owning
// members.
struct ChildRun {
  double ms = 0;
  double peak_mib = 0;
  bool ok = false;
};

// One installation in a forked child, timed there.
ChildRun install_in_child(const fs::path& local) {
  Setup& s = setup();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  // The peak resident size of a process never goes down, so a shared process would report the
  // largest installation so far. A fork gives each one a peak of its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ChildRun run;
    // Set after the fork, so the parent's endpoints stay as they were.
    olvex::utils::addresses::Endpoints table;
    table.github_web = "http://127.0.0.1:" + std::to_string(s.server->port());
    table.github_download_mirrors.clear();
    olvex::utils::addresses::override_endpoints(table);
    auto runtime = olvex::runtime::Runtime::create().value();
    ipv6::Ipv6Host host{olvex::runtime::real_sleeper(),
                        [local]() -> olvex::utils::Result<fs::path, std::string> { return local; }, s.digest,
                        std::nullopt, nullptr};
    ipv6::Ipv6Service service;
    run.ms = bench::timed_ms([&] {
      auto installed = runtime->block_on(ipv6::install_ipv6_core(service, host, local / "ipv6"));
      // Two results are nested here: the outer one says whether the runtime finished the task, the
      // inner one whether the installation succeeded. Both must hold.
      run.ok = installed && *installed;
      if (installed && !*installed) std::fprintf(stderr, "installation failed: %s\n", installed->error().c_str());
    });
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB.
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    (void)!::write(pipe_fds[1], &run, sizeof run);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildRun run;
  // The parent has closed its write end, so a child that dies early ends this read with 0 bytes
  // instead of blocking it, and the run counts as failed.
  if (::read(pipe_fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run.ok = false;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return run;
}

// Filled by the benchmarks and read by main after they have run; a vector stays empty when a
// filter leaves its benchmark out.
std::vector<double> g_ours;
std::vector<double> g_peaks;
std::vector<double> g_tools;

void BM_InstallCore(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    // Without this, later iterations would find the previous installation in place.
    fs::remove_all(s.dir / "local");
    const ChildRun run = install_in_child(s.dir / "local");
    if (!run.ok) state.SkipWithError("installation failed");
    g_ours.push_back(run.ms);
    g_peaks.push_back(run.peak_mib);
    // The library expects seconds, so 850 ms is passed as 0.85. The fork and the child's setup are
    // not part of it.
    state.SetIterationTime(run.ms / 1000.0);
  }
}
BENCHMARK(BM_InstallCore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_CurlSha256sumUnzip(benchmark::State& state) {
  Setup& s = setup();
  const fs::path out = s.dir / "tools";
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string archive = (out / "core.zip").string();
    double ms = 0;
    // The order matters: curl writes the archive that the other two read. Their times are added
    // up.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"curl", "-s", "-o", archive, s.url}, std::vector<std::string>{"sha256sum", archive},
          std::vector<std::string>{"unzip", "-o", "-q", archive, "mihomo.exe", "-d", out.string()}}) {
      auto run = bench::run_tool(args);
      if (!run || run->exit_code != 0) state.SkipWithError(("failed: " + args[0]).c_str());
      if (run) ms += run->ms;
    }
    g_tools.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_CurlSha256sumUnzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN because the comparison and the cleanup have to follow the
// benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Setup& s = setup();
  const double ours = bench::median(g_ours);
  const double tools = bench::median(g_tools);
  if (ours > 0 && tools > 0) {
    std::printf("installing from a %.1f MiB archive: %.0f ms, curl + sha256sum + unzip %.0f ms: %.2f times (goal 1.2)\n",
                static_cast<double>(s.archive_size) / 1048576.0, ours, tools, ours / tools);
  }
  // Archive and executable are about 149.9 MiB each, so the limit comes to roughly 329.9 MiB.
  const double budget = (static_cast<double>(s.archive_size) + kExecutableSize) / 1048576.0 * 1.1;
  // max_element on an empty vector returns end(), which must not be dereferenced.
  if (!g_peaks.empty()) {
    std::printf("peak resident size of the installing process: %.1f MiB (goal at most %.1f MiB)\n",
                *std::max_element(g_peaks.begin(), g_peaks.end()), budget);
  }
  s.server.reset();
  fs::remove_all(s.dir);
  benchmark::Shutdown();
  return 0;
}
