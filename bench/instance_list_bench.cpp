// The instance list over a game directory of 200 instances (half vanilla, a quarter Fabric, a
// quarter Forge, each with a small client jar naming its game version), in milliseconds, beside
// the bare instance refresh that every list call runs first. BM_ListOverRefresh runs the two in
// turn and gives medians and their ratio, which holds when the machine's speed drifts: what the
// list adds to the refresh (the scan for unfinished campus installs, the version facts, the
// per-instance file checks, the sort).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/commands/instance_list.hpp"
#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "platform/monitors.hpp"
#include "platform/user_registry.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/app_manifest.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;

// Sets up a complete launcher app over a made-up game directory and times the instance list and
// the refresh through it. The setup happens once, when a benchmark first asks for the shared
// object, and ends with two refreshes. Both operations are spawned on the app's runtime while the
// benchmark thread waits for them. Their result must count exactly this many instances, or the two
// single benchmarks report an error.
constexpr int kInstances = 200;

std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Many folders share one source JSON, so its "id" is replaced to match the folder name. Text that
// does not parse aborts.
std::string with_id(const std::string& json, const std::string& id) {
  auto parsed = json::parse(json);
  if (!parsed) std::abort();
  parsed->as_object().insert_or_assign("id", json::Value(id));
  return json::to_compact_string(*parsed);
}

void write_jar(const fs::path& path, const std::string& game_version) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  // libzip reads this string in zip_close and does not copy it, so it must stay alive until the
  // archive is closed.
  const std::string version = R"({"id":")" + game_version + R"(","name":")" + game_version + R"("})";
  zip_file_add(archive, "version.json", zip_source_buffer(archive, version.data(), version.size(), 0), 0);
  if (zip_close(archive) != 0) std::abort();
}

struct Bench {
  fs::path root;
  std::unique_ptr<runtime::Runtime> rt;
  std::optional<shell::App> app;

  // The order matters: files on disk come first, then the runtime, then the app, then the managed
  // state, and the refreshes last because they use all of these.
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "olvex-list-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    const fs::path versions = root / "games" / "versions";
    const std::string vanilla = read_data("mojang/versions/1.20.1.json");
    const std::string fabric = read_data("loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json");
    const std::string forge = read_data("loaders/forge/1.20.1-47.3.0/version.json");
    const std::string game_versions[] = {"1.20.1", "1.19.4", "1.16.5", "1.8.9", "23w14a"};
    for (int i = 0; i < kInstances; ++i) {
      // Even numbers are vanilla; odd ones alternate, so 1 is fabric, 3 is forge and 5 is fabric
      // again. Of 200 instances, 100 are vanilla and 50 go to each loader.
      const std::string kind = i % 2 == 0 ? "vanilla" : (i % 4 == 1 ? "fabric" : "forge");
      const std::string name = kind + "-" + std::to_string(i);
      const fs::path folder = versions / name;
      fs::create_directories(folder);
      const std::string& json = kind == "vanilla" ? vanilla : (kind == "fabric" ? fabric : forge);
      if (!utils::write_file_atomically(folder / (name + ".json"), with_id(json, name))) std::abort();
      // The even numbers 0, 2, 4, 6, 8 pick entries 0, 2, 4, 1, 3, so vanilla jars cover all five
      // versions. Their JSON still comes from the 1.20.1 sample, so only the jar names the
      // differing version.
      write_jar(folder / (name + ".jar"), kind == "vanilla" ? game_versions[i % 5] : "1.20.1");
    }
    // The shipped version list the launcher reads from beside its executable.
    fs::create_directories(root / "bin" / "assets" / "game");
    // Contains every version used in the jars above; a version added there belongs here too.
    std::ofstream(root / "bin" / "assets" / "game" / "versions.txt")
        << "b1.7.3\n1.8.9\n1.16.5\n1.19.4\n23w14a\n1.20\n1.20.1\n";

    auto built = runtime::Runtime::create(runtime::Runtime::Options{.workers = 4});
    if (!built) std::abort();
    rt = std::move(built).value();
    platform::MapEnvironment env;
    // The home folder points into the temporary root, and the app paths below get an executable
    // path under the same root.
    env.set("HOME", root.string());
    shell::ShellEnvironment shell_env;
    shell_env.paths = std::make_shared<const platform::AppPaths>(env, root / "bin" / "olvex");
    shell_env.monitors =
        std::make_shared<platform::MonitorList>(std::vector<platform::MonitorInfo>{{0, 0, 1920, 1040, 1.0}});
    auto registry = platform::FileUserRegistry::open(root / "user-registry.txt");
    if (!registry) std::abort();
    shell_env.user_registry = std::shared_ptr<platform::UserRegistry>(std::move(registry).value());
    // A plain pointer without ownership, so the runtime must outlive the app.
    shell_env.runtime = rt.get();
    shell_env.window_state_dir = root / "config";
    shell::Builder builder;
    auto made = builder.build(shell::launcher_manifest(), std::move(shell_env));
    if (!made) std::abort();
    app.emplace(std::move(made).value());
    launcher_config::LauncherConfig config;
    config.local_game_directories.push_back({"Bench", root / "games"});
    // The game directory set above reaches the app through this state, so it has to be in place
    // before the first refresh.
    app->handle().managed().emplace<launcher_config::ManagedLauncherConfig>(std::move(config));
    app->handle().manage(launcher_config::LauncherConfigSite{root / "olvex.conf.json", {}});
    app->handle().managed().emplace<instance::ManagedInstanceMap>();
    // Every record written and every folder settled, as after the start-up refresh.
    refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    refresh();
  }
  ~Bench() {
    // The app goes first because it was given a pointer to the runtime. The files are removed
    // last, when neither is left to use them.
    app.reset();
    rt.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Blocks until the spawned refresh ends, then counts the instances under the map's lock. If the
  // lock cannot be taken it returns 0, which the caller sees as missing instances.
  std::size_t refresh() {
    auto joined = rt->spawn(instance::helpers::refresh_instances(app->handle(), false)).wait();
    if (!joined) std::abort();
    auto map = app->handle().state<instance::ManagedInstanceMap>().lock();
    return map ? (*map)->size() : 0;
  }

  std::size_t list() {
    auto joined = rt->spawn(instance::commands::retrieve_instance_list(app->handle())).wait();
    // There are two results to test: the outer one says whether the task finished, the inner one
    // whether the command itself succeeded.
    if (!joined || !*joined) std::abort();
    return (*joined)->size();
  }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

template <class F>
double timed_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With the 30 iterations of the paired benchmark this is index 15, the upper of the two middle
  // values.
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_InstanceList(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (b.list() != kInstances) state.SkipWithError("instances missing");
  }
}
BENCHMARK(BM_InstanceList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareRefresh(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (b.refresh() != kInstances) state.SkipWithError("instances missing");
  }
}
BENCHMARK(BM_BareRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two in turn, iteration by iteration; medians in milliseconds and the ratio.
void BM_ListOverRefresh(benchmark::State& state) {
  // Fetched before the loop, so building the 200 instances is not timed even when this benchmark
  // is the first to run.
  Bench& b = bench();
  std::vector<double> list, refresh, ratio;
  for (auto _ : state) {
    // The two calls of a pair run back to back, so a slow spell of the machine tends to affect
    // both.
    const double l = timed_ms([&] { benchmark::DoNotOptimize(b.list()); });
    const double r = timed_ms([&] { benchmark::DoNotOptimize(b.refresh()); });
    list.push_back(l);
    refresh.push_back(r);
    // A list of 12 ms beside a refresh of 10 ms gives 1.2, which means the list adds about 20 % to
    // the refresh.
    ratio.push_back(l / r);
  }
  state.counters["list_ms"] = median(list);
  state.counters["refresh_ms"] = median(refresh);
  state.counters["list_over_refresh"] = median(ratio);
}
BENCHMARK(BM_ListOverRefresh)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
