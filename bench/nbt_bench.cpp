// Decoding level data: the real level.dat of a 1.10.2 world and a generated 5 MiB modded-style
// one (50,000 compounds no record knows, a 100,000-int array), against gunzip alone and against
// prismarine-nbt parsing the same bytes (timed inside node, when it is installed). Each reports
// MB/s of the file; the counters "vs_gunzip" and "vs_prismarine" are the ratios that matter.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "instance/helpers/world/level_data.hpp"
#include "utils/json/value.hpp"
#include "utils/nbt/compression.hpp"
#include "utils/nbt/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace nbt = olvex::nbt;
namespace world = olvex::instance::helpers::world;

// Binary mode keeps the compressed bytes unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string real_level() { return read_file(fs::path(OLVEX_TEST_DATA_DIR) / "nbt/level-1.10.2-Testa.dat"); }

// Every opened compound needs its own end: one inside the loop for each mod entry, then one for
// ForgeData, and after the array one for Data and one for the root.
std::string modded_level() {
  nbt::Writer w;
  w.begin_root("");
  w.compound_entry("Data");
  w.string_entry("LevelName", "Modded");
  w.compound_entry("ForgeData");
  for (int i = 0; i < 50000; ++i) {
    w.compound_entry("mod_" + std::to_string(i));
    w.int_entry("x", i);
    w.string_entry("owner", "someone");
    w.double_entry("value", i * 0.5);
    w.end();
  }
  w.end();
  // The array is written piece by piece: tag and name, the element count, then the elements. The
  // count must equal the number of loop rounds, or a reader would take the following bytes
  // wrongly.
  w.tag(nbt::tag::IntArray, "Palette");
  w.i32(100000);
  for (int i = 0; i < 100000; ++i) w.i32(i * 7);
  w.end();
  w.end();
  return nbt::compress(w.bytes(), nbt::Compression::Gzip);
}

// Both inputs are built on the first call, whichever is asked for, and kept until the process
// ends, so the generation stays out of the timed loops.
const std::string& input(int which) {
  static const std::string real = real_level();
  static const std::string modded = modded_level();
  return which == 0 ? real : modded;
}

// Seconds per parse of `bytes` in prismarine-nbt, or a negative value without node or the peer.
double prismarine_seconds(const std::string& bytes, int rounds) {
  const fs::path peers = fs::path(OLVEX_TEST_DATA_DIR).parent_path() / "peers" / "nbt";
  if (!fs::exists(peers / "node_modules" / "prismarine-nbt")) return -1;
  const fs::path file = fs::temp_directory_path() / "olvex-nbt-bench.dat";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = "node '" + (peers / "nbt_peer.js").string() + "' time '" + file.string() + "' " +
                              std::to_string(rounds);
  // Remains empty when the command cannot be started. Output without a "seconds" field leads to
  // the negative result below.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  fs::remove(file);
  auto parsed = olvex::json::parse(out);
  if (!parsed || !parsed->find("seconds")) return -1;
  // The peer's figure covers all rounds together, so 4 s for 2,000 rounds becomes 0.002 s per
  // parse.
  return parsed->find("seconds")->as_f64() / rounds;
}

double seconds_of(const std::function<void()>& run, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_DecodeLevelDat(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto level = world::decode_level_dat(bytes);
    benchmark::DoNotOptimize(level);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // Fewer rounds for the large generated input, whose single decode takes far longer.
  const int rounds = state.range(0) == 0 ? 2000 : 20;
  const double ours = seconds_of([&] { benchmark::DoNotOptimize(world::decode_level_dat(bytes)); }, rounds);
  const double gunzip = seconds_of([&] { benchmark::DoNotOptimize(nbt::decompress(bytes, nbt::Compression::Gzip)); }, rounds);
  // Above 1 is the expected side, since decoding has to unpack the same gzip data first: 3 ms
  // against 2 ms gives 1.5, so half the unpacking time again goes into reading the tags.
  state.counters["vs_gunzip"] = ours / gunzip;
  const double peer = prismarine_seconds(bytes, rounds);
  // Leaves both counters out when the peer gave no time, and keeps zero from being a divisor.
  if (peer > 0) {
    state.counters["prismarine_MBps"] = static_cast<double>(bytes.size()) / peer / 1e6;
    // Below 1 means this decoder is faster: 10 ms against 40 ms gives 0.25.
    state.counters["vs_prismarine"] = ours / peer;
  }
}
BENCHMARK(BM_DecodeLevelDat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GunzipLevelDat(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto content = nbt::decompress(bytes, nbt::Compression::Gzip);
    benchmark::DoNotOptimize(content);
  }
  // Counts the compressed size, as the decoding benchmark does, so the two MB/s figures can be
  // compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GunzipLevelDat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
