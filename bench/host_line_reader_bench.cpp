// The line reader of `olvex host` over 16, 64 and 256 MiB of input, beside `wc -l` on the same
// bytes. Two shapes: one line as long as the input (past 64 MiB it is refused and skipped, but
// still read), and lines of 1 KiB. The goal is to stay within 3 times `wc -l`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "shell/bridge/line_io.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "olvex-linebench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(scratch()); });
    return fs::path(pattern);
  }();
  return dir;
}

// The input file of `mib` MiB: one line, or lines of 1 KiB (line feed included).
const fs::path& input(std::int64_t mib, bool one_line) {
  static std::map<std::pair<std::int64_t, bool>, fs::path> made;
  auto [it, fresh] = made.try_emplace({mib, one_line});
  if (fresh) {
    it->second = scratch() / ((one_line ? "one-line-" : "lines-") + std::to_string(mib) + ".txt");
    std::ofstream out(it->second, std::ios::binary);
    std::string block(1024, 'x');
    if (!one_line) block.back() = '\n';
    for (std::int64_t i = 0; i < mib * 1024; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (one_line) out.put('\n');
  }
  return it->second;
}

void BM_HostLineReader(benchmark::State& state) {
  const fs::path& file = input(state.range(0), state.range(1) != 0);
  std::size_t lines = 0;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    olvex::shell::bridge::FdLineReader reader(fd);
    reader.run([&](std::string_view line) { lines += line.size() > 0 ? 1 : 0; }, [&] { ++lines; });
    ::close(fd);
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(state.iterations() * state.range(0) * (std::int64_t{1} << 20));
}

void BM_WcL(benchmark::State& state) {
  const fs::path& file = input(state.range(0), state.range(1) != 0);
  const std::string command = "wc -l < '" + file.string() + "' > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (std::int64_t{1} << 20));
}

// {MiB, one line (1) or 1 KiB lines (0)}
BENCHMARK(BM_HostLineReader)->ArgsProduct({{16, 64, 256}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcL)->ArgsProduct({{16, 64, 256}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
