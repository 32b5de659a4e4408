// Copying and unpacking between instances, beside the system tools doing the same work in the
// same run: a world of 5,000 files (200 folders of region-like files from 1 to 24 KiB, and a
// few larger ones) copied with copy_dir_recursive and with `cp -r`, and an archive of 20,000
// entries (small text and picture-like files in 400 folders) unpacked with the safe extraction
// and with `unzip -q`. Each iteration runs both, alternating which goes first; the counters
// give the medians in milliseconds and "ratio", ours over the tool's, which holds when the
// machine's speed drifts. Both read from the page cache and write to the same file system.

#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "instance/helpers/copy_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/zip_extract.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;

constexpr int kWorldFiles = 5000;
constexpr int kArchiveEntries = 20000;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <class F>
double timed_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string filler(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Bench {
  fs::path root;
  fs::path world;
  fs::path archive;

  Bench() {
    root = fs::temp_directory_path() / ("olvex-files-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    world = root / "World";
    for (int i = 0; i < kWorldFiles; ++i) {
      const fs::path folder = world / ("region" + std::to_string(i % 200));
      if (i < 200) fs::create_directories(folder);
      const std::size_t size = i % 97 == 0 ? 256 * 1024 : 1024 + static_cast<std::size_t>(i % 24) * 1024;
      if (!utils::write_file_atomically(folder / ("r." + std::to_string(i) + ".mca"), filler(size, i))) std::abort();
    }
    archive = root / "pack.zip";
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) std::abort();
    std::list<std::string> keep;
    for (int i = 0; i < kArchiveEntries; ++i) {
      keep.push_back(i % 3 == 0 ? filler(2048, i) : std::string(200 + i % 800, static_cast<char>('a' + i % 26)));
      const std::string name = "assets/pack/textures/block" + std::to_string(i % 400) + "/t" + std::to_string(i) + ".png";
      zip_file_add(zip, name.c_str(), zip_source_buffer(zip, keep.back().data(), keep.back().size(), 0), 0);
    }
    if (zip_close(zip) != 0) std::abort();
  }
  ~Bench() { fs::remove_all(root); }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

void BM_WorldCopyBesideCp(benchmark::State& state) {
  Bench& b = bench();
  std::vector<double> ours;
  std::vector<double> reference;
  bool ours_first = true;
  for (auto _ : state) {
    const fs::path a = b.root / "copy-ours";
    const fs::path r = b.root / "copy-cp";
    auto run_ours = [&] {
      ours.push_back(timed_ms([&] {
        if (!instance::helpers::copy_dir_recursive(b.world, a)) state.SkipWithError("the copy failed");
      }));
    };
    auto run_cp = [&] {
      const std::string command = "cp -r " + quoted(b.world) + " " + quoted(r);
      reference.push_back(timed_ms([&] {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
      }));
    };
    if (ours_first) {
      run_ours();
      run_cp();
    } else {
      run_cp();
      run_ours();
    }
    ours_first = !ours_first;
    state.PauseTiming();
    fs::remove_all(a);
    fs::remove_all(r);
    state.ResumeTiming();
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["cp_ms"] = median(reference);
  state.counters["ratio"] = median(ours) / median(reference);
}
BENCHMARK(BM_WorldCopyBesideCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_ArchiveUnpackBesideUnzip(benchmark::State& state) {
  Bench& b = bench();
  std::vector<double> ours;
  std::vector<double> reference;
  bool ours_first = true;
  for (auto _ : state) {
    const fs::path a = b.root / "unpack-ours";
    const fs::path r = b.root / "unpack-unzip";
    auto run_ours = [&] {
      ours.push_back(timed_ms([&] {
        auto archive = utils::open_zip_archive(b.archive);
        if (!archive || !utils::create_dir_all(a) || !utils::extract_zip_safely(archive->get(), a)) {
          state.SkipWithError("the extraction failed");
        }
      }));
    };
    auto run_unzip = [&] {
      const std::string command = "unzip -q " + quoted(b.archive) + " -d " + quoted(r);
      reference.push_back(timed_ms([&] {
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
      }));
    };
    if (ours_first) {
      run_ours();
      run_unzip();
    } else {
      run_unzip();
      run_ours();
    }
    ours_first = !ours_first;
    state.PauseTiming();
    fs::remove_all(a);
    fs::remove_all(r);
    state.ResumeTiming();
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["unzip_ms"] = median(reference);
  state.counters["ratio"] = median(ours) / median(reference);
}
BENCHMARK(BM_ArchiveUnpackBesideUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
