// The mod database on a generated table of 15,000 rows: loading it beside Python's csv module
// reading the same file in the same run (the interpreter's start is not counted: it times its
// own reads), and the name matching of Chinese search texts over its rows, with the 99th
// percentile of one call as a counter.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/mod_db/name_matching.hpp"
#include "utils/utf8_lossy.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using olvex::resource::helpers::mod_db::ManagedModDataBase;

constexpr int kRows = 15000;
constexpr const char* kWords[] = {"sodium", "lithium", "iris", "create", "applied", "energistics", "just", "enough",
                                  "items",  "fancy",   "menu", "tech",   "magic",   "storage",     "quark", "botania",
                                  "ore",    "world",   "gen",  "api",    "lib",     "core",        "plus",  "extra"};

class Generator {
 public:
  std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  std::string ideographs(int count) {
    std::string out;
    // The common block most names are written in.
    for (int i = 0; i < count; ++i) olvex::utils::append_utf8(out, static_cast<char32_t>(0x4E00 + next() % 0x51A5));
    return out;
  }
  std::string words(int count, char separator) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += separator;
      out += kWords[next() % std::size(kWords)];
    }
    return out;
  }

 private:
  std::uint64_t x_ = 0x9E3779B97F4A7C15ull;
};

struct Table {
  fs::path path;
  std::vector<std::string> names;
};

// Rows as the shipped table has them: ids not in order, some names quoted with commas in them.
const Table& table() {
  static const Table made = [] {
    Table out{fs::path("/dev/shm") / ("olvex-mod-db-bench-" + std::to_string(::getpid()) + ".csv"), {}};
    Generator gen;
    std::ofstream file(out.path, std::ios::binary);
    file << "\xEF\xBB\xBFmcmod_id,modrinth_slug,curseforge_slug,name,subname,abbr\r\n";
    for (int row = 0; row < kRows; ++row) {
      std::string name = gen.ideographs(2 + static_cast<int>(gen.next() % 5));
      const bool quoted = gen.next() % 8 == 0;
      if (quoted) name += ", " + gen.words(1, ' ');
      out.names.push_back(name);
      const std::string slug = gen.words(1 + static_cast<int>(gen.next() % 3), '-');
      file << (row * 7 % kRows + 1) << "," << slug << "," << slug << "," << (quoted ? "\"" + name + "\"" : name) << ","
           << gen.words(2, ' ') << "," << (gen.next() % 3 == 0 ? "AB" : "") << "\r\n";
    }
    return out;
  }();
  return made;
}

struct TableRemover {
  ~TableRemover() {
    std::error_code ignored;
    fs::remove(table().path, ignored);
  }
} remover;

// Seconds per read of the file with csv.reader, timed inside the interpreter; negative when it
// did not run.
double python_csv_seconds(const fs::path& path, int reads) {
  const std::string script =
      "import csv,sys,time\n"
      "p=sys.argv[1]; n=int(sys.argv[2])\n"
      "t=time.perf_counter()\n"
      "for _ in range(n):\n"
      "    with open(p, newline='', encoding='utf-8-sig') as f:\n"
      "        rows=list(csv.reader(f))\n"
      "print((time.perf_counter()-t)/n)\n";
  const fs::path script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  const std::string command = "python3 " + script_path.string() + " " + path.string() + " " + std::to_string(reads);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  std::error_code ignored;
  fs::remove(script_path, ignored);
  if (!read || status != 0) return -1;
  return std::stod(line);
}

void BM_LoadModDatabaseAgainstPythonCsv(benchmark::State& state) {
  const fs::path& path = table().path;
  double ours = 0;
  for (auto _ : state) {
    ManagedModDataBase database;
    const auto start = Clock::now();
    olvex::resource::helpers::mod_db::load_mod_database_from(database, path);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    auto loaded = database.lock();
    if (!loaded || !(*loaded)->loaded || (*loaded)->records.size() != kRows) {
      state.SkipWithError("the table did not load");
      return;
    }
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double per_load = ours / static_cast<double>(state.iterations());
  const double python = python_csv_seconds(path, 20);
  if (python < 0) {
    state.SkipWithError("python3 did not run");
    return;
  }
  state.counters["ours_ms"] = per_load * 1000;
  state.counters["python_csv_ms"] = python * 1000;
  state.counters["speed_over_python_csv"] = python / per_load;
}
BENCHMARK(BM_LoadModDatabaseAgainstPythonCsv)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_MatchModDatabaseByName(benchmark::State& state) {
  ManagedModDataBase database;
  olvex::resource::helpers::mod_db::load_mod_database_from(database, table().path);
  const std::vector<std::string>& names = table().names;
  // The first match makes the names' compared forms, once per run.
  const auto first_start = Clock::now();
  benchmark::DoNotOptimize(olvex::resource::helpers::mod_db::match_mod_database_by_name(
      database, names.front(), olvex::instance::OtherResourceSource::Modrinth));
  state.counters["first_call_ms"] = std::chrono::duration<double>(Clock::now() - first_start).count() * 1000;
  std::vector<double> latencies;
  std::size_t at = 0;
  for (auto _ : state) {
    // A part of a name as a user types it: its first two or three characters.
    const std::string& name = names[(at++ * 7919) % names.size()];
    std::size_t pos = 0;
    for (int i = 0; i < 2 + static_cast<int>(at % 2) && pos < name.size(); ++i) (void)olvex::utils::next_utf8(name, pos);
    const std::string query = name.substr(0, pos);
    const auto start = Clock::now();
    auto answer = olvex::resource::helpers::mod_db::match_mod_database_by_name(
        database, query, olvex::instance::OtherResourceSource::Modrinth);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(answer);
    latencies.push_back(elapsed);
    state.SetIterationTime(elapsed);
  }
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&](double p) {
    return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
  };
  state.counters["p50_ms"] = percentile(0.50) * 1000;
  state.counters["p99_ms"] = percentile(0.99) * 1000;
}
BENCHMARK(BM_MatchModDatabaseByName)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
