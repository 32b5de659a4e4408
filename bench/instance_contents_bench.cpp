// The content lists of a large instance (200 worlds, 2,000 screenshots, 100 resource packs)
// against a bare enumeration of the same folders and a bare gunzip of the same level.dat files,
// in the same run; the counter "vs_bare" is the ratio that matters.

#include <benchmark/benchmark.h>

#include <zip.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "instance/commands/resource_pack_commands.hpp"
#include "instance/commands/screenshot_commands.hpp"
#include "instance/commands/world_commands.hpp"
#include "utils/nbt/compression.hpp"

namespace {

namespace fs = std::filesystem;
namespace commands = olvex::instance::commands;

// Fills a temporary instance folder with worlds, screenshots and resource packs, then times the
// list commands over them. The folder is made once, on first use, and shared by the three
// benchmarks, which read it without changing it. Each one times its own loop, then runs a bare
// version of the disk work and stores the quotient as a counter. This helper loads both the sample
// level.dat for the setup and the files of the bare world pass.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// on return.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Instance {
  fs::path root = fs::temp_directory_path() / "olvex-contents-bench";
  Instance() {
    // The path is the same in every run, so files left by an interrupted run are cleared before
    // the new ones are written.
    fs::remove_all(root);
    const std::string level = read_file(fs::path(OLVEX_TEST_DATA_DIR) / "nbt/level-1.10.2-Testa.dat");
    for (int i = 0; i < 200; ++i) write_file(root / "saves" / ("world" + std::to_string(i)) / "level.dat", level);
    // One byte stands in for each picture, so the files are not valid PNG images.
    for (int i = 0; i < 2000; ++i) write_file(root / "screenshots" / ("shot" + std::to_string(i) + ".png"), "x");
    const std::string meta = R"({"pack":{"pack_format":15,"description":"bench"}})";
    for (int i = 0; i < 100; ++i) {
      const fs::path zip_path = root / "resourcepacks" / ("pack" + std::to_string(i) + ".zip");
      fs::create_directories(zip_path.parent_path());
      int error = 0;
      zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
      // libzip does not copy the buffer and reads it in zip_close, so meta must live until then.
      // The final 0 tells it not to free the memory.
      zip_file_add(archive, "pack.mcmeta", zip_source_buffer(archive, meta.data(), meta.size(), 0), 0);
      zip_close(archive);
    }
  }
  ~Instance() { fs::remove_all(root); }
};

const Instance& instance() {
  static const Instance made;
  return made;
}

// Gives the mean of five calls. It runs after the benchmark loop, so it adds nothing to the
// reported time.
double bare_seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 5;
}

// Adds up path lengths, not file sizes, so the walk has a result that depends on every entry.
std::size_t bare_enumeration(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().native().size();
  return n;
}

void BM_WorldList(benchmark::State& state) {
  const fs::path saves = instance().root / "saves";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(commands::list_worlds(saves, true));
  // The benchmark library may call the function several times with different iteration counts, so
  // the total is divided by the count of this call.
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  // Reads and unpacks each level.dat but does not parse it. If the list takes 30 ms and this takes
  // 20 ms, the counter shows 1.5.
  state.counters["vs_bare"] = ours / bare_seconds([&] {
    for (const auto& entry : fs::directory_iterator(saves)) {
      benchmark::DoNotOptimize(olvex::nbt::decompress(read_file(entry.path() / "level.dat"), olvex::nbt::Compression::Gzip));
    }
  });
}
BENCHMARK(BM_WorldList)->Unit(benchmark::kMillisecond);

void BM_ScreenshotList(benchmark::State& state) {
  const fs::path shots = instance().root / "screenshots";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(commands::list_screenshots(shots));
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["vs_bare"] = ours / bare_seconds([&] { benchmark::DoNotOptimize(bare_enumeration(shots)); });
}
BENCHMARK(BM_ScreenshotList)->Unit(benchmark::kMillisecond);

void BM_ResourcePackList(benchmark::State& state) {
  const fs::path packs = instance().root / "resourcepacks";
  const auto start = std::chrono::steady_clock::now();
  // The names argument is made anew in each iteration, so its cost counts towards the list.
  for (auto _ : state) benchmark::DoNotOptimize(commands::list_resource_packs(packs, commands::resource_pack_names()));
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  // The baseline walks the folder without opening any archive.
  state.counters["vs_bare"] = ours / bare_seconds([&] { benchmark::DoNotOptimize(bare_enumeration(packs)); });
}
BENCHMARK(BM_ResourcePackList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
