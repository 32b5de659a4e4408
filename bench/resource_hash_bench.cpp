// The digests of local files against sha1sum on the same 1 GiB file in tmpfs, in the same run.
// Each iteration times sha1sum and ours back to back, so a busy machine slows both alike; the
// counters carry both speeds and their ratio (for the fingerprint, two reads of the file against
// sha1sum's one).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resource/helpers/hashing.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;

// Random bytes, as in the compressed archives that mods are: whitespace is 4 values in 256.
class BigFile {
 public:
  BigFile() : path_(fs::path("/dev/shm") / ("olvex-hash-bench-" + std::to_string(::getpid()))) {
    std::ofstream out(path_, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < kFileSize; written += block.size() * sizeof(std::uint64_t)) {
      for (auto& word : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  ~BigFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const BigFile& big_file() {
  static BigFile file;
  return file;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of `sha1sum path`, its output dropped.
double time_sha1sum(const fs::path& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "sha1sum";
  std::string file = path.string();
  char* argv[] = {program.data(), file.data(), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = ::posix_spawnp(&pid, "sha1sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(start);
}

template <class Digest>
void against_sha1sum(benchmark::State& state, Digest digest) {
  const fs::path& path = big_file().path();
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const double one = time_sha1sum(path);
    if (one < 0) {
      state.SkipWithError("sha1sum did not run");
      return;
    }
    reference += one;
    const auto start = Clock::now();
    auto result = digest(path);
    const double elapsed = seconds_since(start);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(*result);
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double mib = static_cast<double>(kFileSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["ours_mib_per_s"] = mib / ours;
  state.counters["sha1sum_mib_per_s"] = mib / reference;
  state.counters["speed_over_sha1sum"] = reference / ours;
  state.SetBytesProcessed(static_cast<std::int64_t>(kFileSize) * static_cast<std::int64_t>(state.iterations()));
}

void BM_FileSha1HexAgainstSha1sum(benchmark::State& state) {
  against_sha1sum(state, [](const fs::path& path) { return olvex::resource::helpers::file_sha1_hex(path); });
}
BENCHMARK(BM_FileSha1HexAgainstSha1sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FingerprintAgainstSha1sum(benchmark::State& state) {
  against_sha1sum(state,
                  [](const fs::path& path) { return olvex::resource::helpers::curseforge_file_fingerprint(path); });
}
BENCHMARK(BM_FingerprintAgainstSha1sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
