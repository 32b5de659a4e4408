// Loader installs through loopback fakes. Fabric: the installer reads a metadata profile of 200
// libraries from a loopback metadata service, puts the loader on the 1.20.1 version JSON, queues
// every library and writes the version JSON, beside @xmcl/installer's
// installFabricByLoaderArtifact (tests/peers, after `npm ci` there) on the same profile fetched
// from the same fake, in the same iteration; the mean time per install is the counter "peer_ms",
// ours "ours_ms", with the ratio "ratio" (goal: at most 1). Each iteration is one round of both,
// so --benchmark_repetitions gives alternating rounds, each printed as "round fabric <ours ms>
// <peer ms>" (bench/compare.sh reads them).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "instance/helpers/loader/loader_setup.hpp"
#include "instance/version/client_info.hpp"
#include "instance/version/version_files.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "support/loopback_file_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/atomic_file.hpp"
#include "support/bench_app.hpp"
#include "support/timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;
namespace loader = instance::helpers::loader;

constexpr int kLibraries = 200;

std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The metadata profile: the loader, the intermediary and 200 generated libraries.
std::string fabric_profile() {
  std::string libraries;
  for (int i = 0; i < kLibraries; ++i) {
    if (i > 0) libraries += ",";
    libraries += R"({"name":"com.example.lib)" + std::to_string(i % 20) + ":lib" + std::to_string(i) + ":1." +
                 std::to_string(i) + R"("})";
  }
  return R"({"loader":{"separator":".","build":21,"maven":"net.fabricmc:fabric-loader:0.14.21","version":"0.14.21",)"
         R"("stable":true},"intermediary":{"maven":"net.fabricmc:intermediary:1.20.1","version":"1.20.1","stable":true},)"
         R"("launcherMeta":{"version":1,"mainClass":{"client":"net.fabricmc.loader.impl.launch.knot.KnotClient"},)"
         R"("libraries":{"client":[],"common":[)" +
         libraries + R"(],"server":[]}}})";
}

struct FabricBench {
  fs::path root;
  std::unique_ptr<bench::LoopbackFileServer> server;
  std::unique_ptr<runtime::Runtime> rt;
  std::optional<shell::App> app;
  std::string vanilla;

  FabricBench() {
    std::string pattern = (fs::temp_directory_path() / "olvex-loader-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    const fs::path meta = root / "meta";
    fs::create_directories(meta / "v2/versions/loader/1.20.1");
    std::ofstream(meta / "v2/versions/loader/1.20.1/0.14.21") << fabric_profile();
    server = std::make_unique<bench::LoopbackFileServer>(meta);
    utils::addresses::Endpoints table = utils::addresses::endpoints();
    const std::string origin = server->url("");
    table.fabric_meta = origin.substr(0, origin.size() - 1);
    table.fabric_maven = table.fabric_meta;
    utils::addresses::override_endpoints(table);
    vanilla = read_data("mojang/versions/1.20.1.json");

    rt = bench::bench_runtime();
    app.emplace(bench::bench_app(root, *rt));
    auto client = tasks::net::HttpClient::build(rt->executor(), {});
    if (!client) std::abort();
    app->handle().manage(std::move(client).value());
  }
  ~FabricBench() {
    app.reset();
    rt.reset();
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // One install: the profile fetched, the version JSON changed and written, the downloads listed.
  std::size_t install() {
    auto work = [this]() -> boost::asio::awaitable<std::size_t> {
      auto client = instance::version::read_client_info(vanilla);
      if (!client) std::abort();
      std::vector<tasks::PTaskParam> downloads;
      loader::LoaderSetUp setup{{tasks::net::SourceType::Official, tasks::net::SourceType::BMCLAPIMirror},
                                "1.20.1",
                                instance::ModLoader{instance::ModLoaderStatus::Installed,
                                                    instance::ModLoaderType::Fabric, "0.14.21", std::nullopt},
                                root / "libraries",
                                root / "mods",
                                false,
                                root / "versions/fabric/fabric.json"};
      auto installed = co_await loader::install_mod_loader(app->handle(), std::move(setup), *client, downloads);
      if (!installed) std::abort();
      co_return downloads.size();
    };
    auto joined = rt->spawn(work()).wait();
    if (!joined) std::abort();
    return *joined;
  }
};

// installFabricByLoaderArtifact of @xmcl/installer on the same metadata fake, `runs` times; mean milliseconds.
double peer_fabric_milliseconds(const FabricBench& bench, int runs) {
  const fs::path peers = fs::path(OLVEX_TEST_DATA_DIR).parent_path() / "peers";
  if (!fs::exists(peers / "node_modules" / "@xmcl" / "installer")) return -1;
  const fs::path folder = bench.root / "peer";
  fs::create_directories(folder / "versions" / "1.20.1");
  std::ofstream(folder / "versions" / "1.20.1" / "1.20.1.json") << bench.vanilla;
  const std::string command = "node '" + (peers / "xmcl_install_fabric.js").string() + "' '" + folder.string() + "' '" +
                              bench.server->url("") + "' " + std::to_string(runs);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[64] = {};
  const std::size_t n = pipe ? std::fread(buffer, 1, sizeof buffer - 1, pipe.get()) : 0;
  return n > 0 ? std::atof(buffer) : -1;
}

void BM_FabricInstall(benchmark::State& state) {
  constexpr int kRuns = 20;
  // Which side goes first alternates from one repetition to the next, so that neither always
  // meets a warmer or a busier machine.
  static int round = 0;
  FabricBench bench;
  std::size_t downloads = 0;
  double ours = 0;
  double peer = 0;
  for (auto _ : state) {
    const bool peer_first = (round++ % 2) == 1;
    if (peer_first) peer = peer_fabric_milliseconds(bench, kRuns);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) downloads = bench.install();
    ours = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / kRuns;
    if (!peer_first) peer = peer_fabric_milliseconds(bench, kRuns);
    if (peer > 0) bench::print_round("fabric", ours, peer);
  }
  state.counters["downloads"] = static_cast<double>(downloads);
  state.counters["ours_ms"] = ours;
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : -1;
}
BENCHMARK(BM_FabricInstall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
