// The configuration's two hot paths: one update_launcher_config round trip (the value read,
// the field set, the change event, the whole file saved atomically) and the start-up load of
// the file (read, decode, normalise, save). Reported as medians of repeated runs; the goal for
// an update is below one millisecond on a developer machine. A reference in the same run, the
// bare atomic write of the same bytes, shows how much of the round trip is the disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "launcher_config/config_commands.hpp"
#include "launcher_config/config_file.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/setup.hpp"
#include "utils/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex::launcher_config;

class NullEvents final : public ConfigEventSink {
 public:
  olvex::utils::Result<void, std::string> emit(std::string_view, const olvex::json::Value& payload) override {
    benchmark::DoNotOptimize(&payload);
    return olvex::utils::ok;
  }
};

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "olvex-config-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A configuration as a user's looks after a while: a few game folders, groups and feeds.
LauncherConfig lived_in_config(const fs::path& root) {
  LauncherConfig config;
  config.download.cache.directory = root / "cache" / "Download";
  for (int i = 0; i < 6; ++i) {
    config.local_game_directories.push_back({"dir" + std::to_string(i), root / ("games" + std::to_string(i))});
  }
  for (int i = 0; i < 20; ++i) {
    CustomInstanceGroup group{"Group " + std::to_string(i), {}};
    for (int m = 0; m < 10; ++m) group.members.push_back("instance-" + std::to_string(i * 10 + m));
    config.states.instance_groups.custom.insert_or_assign("g-" + std::to_string(i), std::move(group));
  }
  config.extra_java_paths = {"/usr/lib/jvm/java-17/bin/java", "/usr/lib/jvm/java-21/bin/java"};
  return config;
}

NormaliseContext context_in(const fs::path& root) {
  NormaliseContext context;
  context.profile = olvex::platform::linux_profile();
  context.exe_path = root / "missing-executable";
  context.launcher_dir = root;
  context.app_data_dir = root / "data";
  context.app_cache_dir = root / "cache";
  context.official_base = root / "home";
  context.temp_dir = root / "tmp";
  context.app_version = "1.0.0";
  context.platform_version = "6.1.0";
  return context;
}

void BM_UpdateRoundTrip(benchmark::State& state) {
  const fs::path root = make_temp_dir();
  const fs::path path = root / "data" / "olvex.conf.json";
  ManagedLauncherConfig managed(lived_in_config(root));
  NullEvents events;
  std::uint64_t count = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++count);
    auto updated = update_launcher_config(managed, events, path, "runCount", value);
    if (!updated) state.SkipWithError(updated.error().message.c_str());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_UpdateRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AtomicWriteReference(benchmark::State& state) {
  const fs::path root = make_temp_dir();
  const fs::path path = root / "olvex.conf.json";
  const std::string bytes = *launcher_config_serialize_pretty(lived_in_config(root));
  for (auto _ : state) {
    auto written = olvex::utils::write_file_atomically(path, bytes);
    if (!written) state.SkipWithError(written.error().to_string().c_str());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_AtomicWriteReference)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpdateInMemory(benchmark::State& state) {
  const fs::path root = make_temp_dir();
  LauncherConfig config = lived_in_config(root);
  NullEvents events;
  std::uint64_t count = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++count);
    auto updated = update_launcher_config_partial(config, events, "run_count", value);
    benchmark::DoNotOptimize(updated);
    auto text = launcher_config_serialize_pretty(config);
    benchmark::DoNotOptimize(text);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_UpdateInMemory)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StartUpLoad(benchmark::State& state) {
  const fs::path root = make_temp_dir();
  const ConfigLocation location{root / "data"};
  const NormaliseContext context = context_in(root);
  if (!save_launcher_config(lived_in_config(root), location.config_path())) std::abort();
  for (auto _ : state) {
    auto loaded = load_launcher_config_for_setup(location, context, 0);
    if (!loaded) state.SkipWithError(loaded.error().message.c_str());
    benchmark::DoNotOptimize(loaded);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
