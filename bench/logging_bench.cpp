// Logger throughput through the capped file output, against plain write(2) of the same
// preformatted lines, and the cost of a record that the threshold drops.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "utils/logging/logger.hpp"

namespace {

namespace logging = olvex::utils::logging;

// A scratch folder for the run's files, removed at exit.
const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "olvex-logbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

logging::Logger& file_logger(std::uint64_t cap) {
  // One configured logger per cap for the whole run: configuration is fixed once set.
  static logging::Logger* small = nullptr;
  static logging::Logger* large = nullptr;
  logging::Logger*& slot = cap == logging::kMaxLogFileBytes ? small : large;
  if (slot == nullptr) {
    slot = new logging::Logger();
    logging::LoggerConfig config;
    config.log_file = scratch() / ("bench_" + std::to_string(cap) + ".log");
    config.max_file_bytes = cap;
    if (!slot->configure(std::move(config))) std::abort();
  }
  return *slot;
}

void BM_FileLogger(benchmark::State& state) {
  const auto cap = static_cast<std::uint64_t>(state.range(0));
  logging::Logger& logger = file_logger(cap);
  std::int64_t i = 0;
  for (auto _ : state) {
    OLVEX_LOG_WITH(logger, logging::Level::Info, "app_lib::bench", "Downloaded {} of {} files from {}",
                   i, 4096, "https://example.invalid/files");
    ++i;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
// The launcher's 40,000-byte cap (frequent restarts), and a cap never reached.
BENCHMARK(BM_FileLogger)->Arg(40'000)->Arg(1'000'000'000)->Threads(1)->Threads(4);

// Reference: the same line, already formatted, appended with one write(2) per line.
void BM_RawWrite(benchmark::State& state) {
  const auto path = scratch() / "raw.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::string line =
      "[2025-01-31][09:05:07][INFO] Downloaded 1234 of 4096 files from https://example.invalid/files\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  }
  ::close(fd);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawWrite);

std::string expensive_argument() { return std::string(256, 'x'); }

// A DEBUG record: rejected before its arguments are evaluated.
void BM_FilteredOutRecord(benchmark::State& state) {
  logging::Logger& logger = file_logger(logging::kMaxLogFileBytes);
  for (auto _ : state) {
    OLVEX_LOG_WITH(logger, logging::Level::Debug, "app_lib::bench", "state {}", expensive_argument());
  }
}
BENCHMARK(BM_FilteredOutRecord);

// The same record when formatting does happen, for scale.
void BM_FormatOnly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(logging::format("state {}", expensive_argument()));
  }
}
BENCHMARK(BM_FormatOnly);

}  // namespace

BENCHMARK_MAIN();
