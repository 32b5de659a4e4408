// Exporting a generated instance (jars that do not compress, world regions that compress
// somewhat, many small config texts) against `zip -1 -r` over the same tree, in the same run.
// The export syncs its archive to disk before renaming it into place; zip's time includes
// syncing its archive too, so both sides do the same work.
// Each iteration times zip and our writer back to back, so a busy machine slows both alike; the
// counters carry both speeds and their ratio, for one thread and for one per processor.
//
// The tree is 512 MiB by default, written under the system's temporary folder;
// OLVEX_EXPORT_BENCH_MIB sets another size (2048 for the full-size instance).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/helpers/modpack/modpack_archive.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using olvex::instance::helpers::modpack::ModpackArchivePlan;

std::uint64_t tree_bytes() {
  const char* mib = std::getenv("OLVEX_EXPORT_BENCH_MIB");
  const std::uint64_t size = mib != nullptr ? std::strtoull(mib, nullptr, 10) : 512;
  return (size > 0 ? size : 512) << 20;
}

class Xorshift {
 public:
  std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }

 private:
  std::uint64_t x_ = 0x9E3779B97F4A7C15ull;
};

void write_random(const fs::path& path, std::size_t size, Xorshift& rng) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = rng.next();
    bytes.replace(i, 8, reinterpret_cast<const char*>(&word), 8);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// Long runs of few values, as chunk data is before the game compresses it.
void write_region(const fs::path& path, std::size_t size, Xorshift& rng) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size;) {
    const std::size_t run = 1 + rng.next() % 64;
    const char value = static_cast<char>(rng.next() % 16);
    for (std::size_t j = 0; j < run && i < size; ++j) bytes[i++] = value;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

void write_config(const fs::path& path, std::size_t index) {
  std::string text;
  for (int line = 0; line < 60; ++line) {
    text += "# setting " + std::to_string(line) + " of file " + std::to_string(index) + "\n";
    text += "option_" + std::to_string(line) + " = " + std::to_string(line * index % 997) + "\n";
  }
  std::ofstream(path) << text;
}

class Instance {
 public:
  Instance() : root_(fs::temp_directory_path() / ("olvex-export-bench-" + std::to_string(::getpid()))) {
    const std::uint64_t total = tree_bytes();
    Xorshift rng;
    fs::create_directories(root_ / "tree/mods");
    fs::create_directories(root_ / "tree/config");
    fs::create_directories(root_ / "tree/saves/World/region");
    std::uint64_t written = 0;
    // Half jars of 1 to 16 MiB, 45 % region files of 4 MiB, the rest configs of about 3 KiB.
    for (std::size_t i = 0; written < total / 2; ++i) {
      const std::size_t size = (1 + rng.next() % 16) << 20;
      files_.push_back("mods/mod-" + std::to_string(i) + ".jar");
      write_random(root_ / "tree" / files_.back(), size, rng);
      written += size;
    }
    for (std::size_t i = 0; written < total * 95 / 100; ++i) {
      files_.push_back("saves/World/region/r." + std::to_string(i) + ".0.mca");
      write_region(root_ / "tree" / files_.back(), 4u << 20, rng);
      written += 4u << 20;
    }
    for (std::size_t i = 0; written < total; ++i) {
      files_.push_back("config/mod-" + std::to_string(i) + ".toml");
      write_config(root_ / "tree" / files_.back(), i);
      written += fs::file_size(root_ / "tree" / files_.back());
    }
    bytes_ = written;
    for (const std::string& file : files_) plan_.files.push_back({"overrides/" + file, root_ / "tree" / file});
  }
  ~Instance() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  const ModpackArchivePlan& plan() const { return plan_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  fs::path root_;
  std::vector<std::string> files_;
  ModpackArchivePlan plan_;
  std::uint64_t bytes_ = 0;
};

const Instance& instance() {
  static Instance made;
  return made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of `zip -1 -r -q <out> .` run inside the tree.
double time_zip(const fs::path& tree, const fs::path& out) {
  fs::remove(out);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, tree.c_str());
  std::string program = "zip";
  std::string level = "-1";
  std::string recursive = "-r";
  std::string quiet = "-q";
  std::string target = out.string();
  std::string here = ".";
  char* argv[] = {program.data(), level.data(), recursive.data(), quiet.data(), target.data(), here.data(), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = ::posix_spawnp(&pid, "zip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) return -1;
  ::close(fd);
  return seconds_since(start);
}

void export_against_zip(benchmark::State& state, unsigned threads) {
  const Instance& tree = instance();
  const fs::path zip_out = tree.root() / "zip-reference.zip";
  const fs::path ours_out = tree.root() / "export.zip";
  double zip_seconds = 0;
  double our_seconds = 0;
  for (auto _ : state) {
    const double zip = time_zip(tree.root() / "tree", zip_out);
    if (zip < 0) {
      state.SkipWithError("zip could not be run");
      return;
    }
    const auto start = Clock::now();
    auto written = olvex::instance::helpers::modpack::write_modpack_archive(ours_out, tree.plan(), 1714979290, threads);
    const double ours = seconds_since(start);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    zip_seconds += zip;
    our_seconds += ours;
    state.SetIterationTime(ours);
  }
  const double mib = static_cast<double>(tree.bytes()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["zip_MiB_s"] = mib / zip_seconds;
  state.counters["ours_MiB_s"] = mib / our_seconds;
  state.counters["speed_vs_zip"] = zip_seconds / our_seconds;
  state.counters["threads"] = threads;
  state.counters["archive_vs_zip_size"] =
      static_cast<double>(fs::file_size(ours_out)) / static_cast<double>(fs::file_size(zip_out));
}

void BM_ExportOneThreadAgainstZip(benchmark::State& state) { export_against_zip(state, 1); }
void BM_ExportAllCoresAgainstZip(benchmark::State& state) {
  export_against_zip(state, std::max(1u, std::thread::hardware_concurrency()));
}

BENCHMARK(BM_ExportOneThreadAgainstZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportAllCoresAgainstZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
