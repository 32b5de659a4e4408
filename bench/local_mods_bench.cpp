// The local mod list of a large instance: 300 generated jars of about 3.4 MB each (about 1 GB),
// every one cached and settled so no enrichment follows, listed with a warm page cache, beside
// `cat` of the same files to /dev/null in the same run. Counters: "vs_cat" (goal: at most 1.5),
// and the listing's peak resident growth "peak_mb" beside "one_file_per_cpu_mb", the most the
// listing may hold (one whole file per logical processor).
//
// With OLVEX_BENCH_FIXED_MMAP=1 the allocator hands every buffer of 1 MiB or more straight back
// to the system when it is freed, so the peak counts what the listing holds rather than what
// glibc's per-thread arenas keep for later (its default raises that threshold once big buffers
// have been freed, and each blocking thread then keeps a file's worth of its own).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/helpers/mods/local_mod_info.hpp"
#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/mods/mod_enrichment.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/managed_config.hpp"
#include "support/bench_app.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {
boost::asio::awaitable<utils::Result<std::vector<helpers::mods::LocalModInfo>, utils::OlvexError>>
retrieve_local_mod_list(const shell::AppHandle& app, std::string instance_id);
}

namespace {

namespace fs = std::filesystem;
namespace mods = olvex::instance::helpers::mods;

constexpr int kJars = 300;
constexpr std::size_t kBlobBytes = 3'400'000;

// Incompressible filler, stored as it is, so the jar's size is what is read.
std::string blob(std::uint64_t seed) {
  std::string out(kBlobBytes, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  return out;
}

void write_jar(const fs::path& path, int index) {
  const std::string descriptor = R"({"schemaVersion":1,"id":"mod)" + std::to_string(index) + R"(","version":"1.)" +
                                 std::to_string(index) + R"(.0","name":"Mod )" + std::to_string(index) +
                                 R"(","description":"A generated mod."})";
  const std::string filler = blob(static_cast<std::uint64_t>(index));
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  zip_file_add(archive, "fabric.mod.json", zip_source_buffer(archive, descriptor.data(), descriptor.size(), 0), 0);
  const auto blob_index =
      zip_file_add(archive, "assets/blob.bin", zip_source_buffer(archive, filler.data(), filler.size(), 0), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(blob_index), ZIP_CM_STORE, 0);
  if (zip_close(archive) != 0) std::abort();
}

std::uint64_t status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Bench {
  fs::path root = fs::temp_directory_path() / "olvex-local-mods-bench";
  fs::path mods_dir = root / ".minecraft" / "mods";
  std::unique_ptr<olvex::runtime::Runtime> rt = [] {
    auto made = olvex::runtime::Runtime::create();
    if (!made) std::abort();
    return std::move(made).value();
  }();
  olvex::shell::App app = olvex::bench::bench_app(root / "home", *rt);
  std::string cat_command;
  std::uint64_t largest = 0;

  Bench() {
    fs::remove_all(root);
    fs::create_directories(mods_dir);
    for (int i = 0; i < kJars; ++i) write_jar(mods_dir / ("mod" + std::to_string(i) + ".jar"), i);

    auto handle = app.handle();
    handle.managed().emplace<olvex::launcher_config::ManagedLauncherConfig>();
    (*handle.state<olvex::launcher_config::ManagedLauncherConfig>().lock())->global_game_config.version_isolation = false;
    handle.managed().emplace<olvex::instance::ManagedInstanceMap>();
    olvex::instance::Instance made;
    made.id = "bench";
    made.version_path = root / ".minecraft" / "versions" / "Pack";
    made.mod_loader.loader_type = olvex::instance::ModLoaderType::Fabric;
    (*handle.state<olvex::instance::ManagedInstanceMap>().lock())->insert_or_assign("bench", made);

    // Every file cached and settled: the listing answers and starts no enrichment.
    handle.managed().emplace<mods::ManagedLocalModTranslations>();
    auto& cache = handle.state<mods::ManagedLocalModTranslations>();
    const std::uint64_t now = mods::unix_seconds_now();
    cat_command = "cat";
    for (const auto& entry : fs::directory_iterator(mods_dir)) {
      const auto stamp = mods::file_stamp_key(entry.path());
      if (!stamp) std::abort();
      largest = std::max(largest, stamp->size);
      const std::string key = "k" + entry.path().filename().string();
      cache.cache.files[entry.path().string()] = {stamp->size, stamp->modified_ms, key, now};
      cache.cache.translations[key] = {"名", "描述", now, mods::TranslationOrigin::Modrinth};
      cat_command += " '" + entry.path().string() + "'";
    }
    cat_command += " > /dev/null";
    cat();  // warms the page cache
  }
  ~Bench() { fs::remove_all(root); }

  void cat() const {
    if (std::system(cat_command.c_str()) != 0) std::abort();
  }
  std::size_t list() {
    auto listed = rt->block_on(olvex::instance::commands::retrieve_local_mod_list(app.handle(), "bench"));
    if (!listed || !*listed || (*listed)->size() != kJars) std::abort();
    return (*listed)->size();
  }
};

Bench& bench() {
  static const bool fixed = [] {
    const char* fixed_mmap = std::getenv("OLVEX_BENCH_FIXED_MMAP");
    if (fixed_mmap != nullptr && std::string(fixed_mmap) == "1") mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return true;
  }();
  (void)fixed;
  static Bench made;
  return made;
}

double seconds_of(const std::function<void()>& run, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_LocalModList(benchmark::State& state) {
  Bench& b = bench();
  const std::uint64_t before_kb = status_kb("VmRSS:");
  reset_peak();
  b.list();
  const std::uint64_t peak_kb = status_kb("VmHWM:");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(b.list());
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  const double cat = seconds_of([&] { b.cat(); }, 3);
  const double processors = static_cast<double>(std::thread::hardware_concurrency());
  state.counters["vs_cat"] = ours / cat;
  state.counters["cat_ms"] = cat * 1000;
  state.counters["list_ms"] = ours * 1000;
  state.counters["peak_mb"] = static_cast<double>(peak_kb > before_kb ? peak_kb - before_kb : 0) / 1024.0;
  state.counters["one_file_per_cpu_mb"] = static_cast<double>(b.largest) * processors / (1024.0 * 1024.0);
}
BENCHMARK(BM_LocalModList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
