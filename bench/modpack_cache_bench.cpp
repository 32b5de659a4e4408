// Loading a full CurseForge metadata cache (20,000 entries, as the import writes it) against
// nlohmann-json parsing the same file into its generic value, in the same run. Ours reads the
// file, checks every record and builds the map the resolution looks files up in; the reference
// only parses. The counter "speed_over_nlohmann" is the reference's time over ours.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "resource/helpers/modpack/curseforge_cache.hpp"
#include "utils/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace modpack = olvex::resource::helpers::modpack;
using Clock = std::chrono::steady_clock;

// The constructor fills a cache to its limit, serializes it and writes it to a folder named by
// process id, so parallel runs don't collide. One instance lives for the whole process. The
// benchmark below reads its file in each iteration, first through the JSON library, then through
// the cache loader, and sums both times for the counters.
class CacheFile {
 public:
  CacheFile() : path_(fs::temp_directory_path() / ("olvex-cache-bench-" + std::to_string(::getpid())) / "curseforge_file_meta.json") {
    fs::create_directories(path_.parent_path());
    modpack::CurseForgeMetaCache cache;
    for (std::uint64_t i = 0; i < modpack::kCurseForgeMetaCacheLimit; ++i) {
      // Steps of 17 keep the ids distinct, so no emplace is dropped and the size checks below can
      // demand the full limit.
      const std::uint64_t file_id = 3000000 + i * 17;
      modpack::CurseForgeFileMeta meta;
      meta.project_id = 200000 + i;
      // Mixes absent and differing fields: entry 3 has no class, entry 5 gets 12, entry 7 gets 6,
      // and entry 15 has none since the test for 3 comes first.
      if (i % 3 != 0) meta.class_id = i % 5 == 0 ? 12 : 6;
      if (i % 4 != 0) meta.download_url = "https://edge.forgecdn.net/files/" + std::to_string(file_id / 1000) + "/" +
                                          std::to_string(file_id % 1000) + "/mod-" + std::to_string(i) + "-1.20.1.jar";
      meta.file_name = "mod-" + std::to_string(i) + "-1.20.1.jar";
      meta.file_length = 100000 + i * 31;
      meta.sha1 = std::string(40, "0123456789abcdef"[i % 16]);
      cache.emplace(file_id, modpack::CacheEntry{meta, 1760000000 + i});
    }
    text_ = modpack::curseforge_meta_cache_text(cache);
    // Runs inside a static's initialization with no benchmark state to report to, so a failed
    // write ends the process.
    if (!olvex::utils::write_file_atomically(path_, text_)) std::abort();
  }
  ~CacheFile() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_.parent_path(), ignored);
  }
  const fs::path& path() const { return path_; }
  std::size_t bytes() const { return text_.size(); }

 private:
  fs::path path_;
  std::string text_;
};

const CacheFile& cache_file() {
  // Built on the first call, which the benchmark makes before its timing loop.
  static CacheFile file;
  return file;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_LoadCacheAgainstNlohmann(benchmark::State& state) {
  const CacheFile& file = cache_file();
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      std::ifstream in(file.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      nlohmann::json parsed = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(parsed);
      if (parsed["entries"].size() != modpack::kCurseForgeMetaCacheLimit) {
        state.SkipWithError("the reference read a different cache");
        return;
      }
    }
    // Taken after the block closes, so freeing the text and the parsed tree counts too.
    reference += seconds_since(start);

    start = Clock::now();
    modpack::CurseForgeMetaCache loaded = modpack::load_curseforge_meta_cache(file.path());
    // Read before the size check, which stays untimed.
    const double elapsed = seconds_since(start);
    if (loaded.size() != modpack::kCurseForgeMetaCacheLimit) {
      state.SkipWithError("the cache did not load whole");
      return;
    }
    benchmark::DoNotOptimize(loaded);
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  // Both sums span all iterations, so the size is multiplied to match: 20 loads of 5 MiB in 0.5 s
  // give 200 MiB/s.
  const double mib = static_cast<double>(file.bytes()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(modpack::kCurseForgeMetaCacheLimit);
  state.counters["ours_mib_per_s"] = mib / ours;
  state.counters["nlohmann_mib_per_s"] = mib / reference;
  state.counters["speed_over_nlohmann"] = reference / ours;
}
BENCHMARK(BM_LoadCacheAgainstNlohmann)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
