// The version files' hot paths. Reading every real version JSON in the test data (bytes per
// second per file), and checking a real asset index's objects: about 4,000 files made in
// /dev/shm with the sizes of the 1.12 index's objects (three times over) and their right
// hashes, checked by the launcher with hashing on and with existence tests only, beside
// `xargs -P<cores> sha1sum` over the same files in the same run. The goal is a hashing check
// within 1.5 times of sha1sum's time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/version/asset_index.hpp"
#include "instance/version/asset_objects.hpp"
#include "instance/version/client_info.hpp"
#include "runtime/runtime.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"

namespace {

namespace fs = std::filesystem;
namespace version = olvex::instance::version;

// Reads the whole file unchanged, in binary mode. A file that cannot be opened gives an empty
// string, which the caller's parser then has to judge.
std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void BM_ReadVersionJson(benchmark::State& state, const char* file) {
  // Loaded before the loop, so disk reads stay out of the measured time.
  const std::string text = read_data(file);
  for (auto _ : state) {
    auto info = version::read_client_info(text);
    if (!info) state.SkipWithError(info.error().to_string().c_str());
    benchmark::DoNotOptimize(info);
  }
  // Input bytes over all iterations: 1,000 rounds of a 30,000-byte file count as 30 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The version is parsed once, outside the loop. The throughput is based on the bytes written,
// since pretty output need not be as long as the text it was read from.
void BM_WriteVersionJsonPretty(benchmark::State& state) {
  const auto info = version::read_client_info(read_data("mojang/versions/1.21.4.json")).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = version::write_client_info_pretty(info);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The object files of the bench, made once and removed at exit.
struct ObjectTree {
  fs::path root;
  // One entry for each object written, in the order made; this is the list the check is given.
  std::vector<std::string> hashes;
  std::uint64_t bytes = 0;

  ObjectTree() {
    // Memory-backed storage keeps disk speed out of the comparison. Where it does not exist, the
    // temporary directory serves instead.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = base / ("olvex-version-bench-" + std::to_string(::getpid()));
    version::AssetIndex index;
    (void)olvex::codec::decode_text(read_data("mojang/asset_index_1.12.json"), index);
    // The fixed seed gives the same contents, and so the same hashes and paths, on each run with
    // the same index.
    std::mt19937_64 random(42);
    // The scratch file lies beside `assets`, not in it, and under the same root, so the rename
    // below can move it into place without copying.
    const fs::path scratch = root / "scratch";
    fs::create_directories(root / "assets" / "objects");
    // The generator runs on across the copies, so an object of the same size gets new content, and
    // with it a new hash, each time.
    for (int copy = 0; copy < 3; ++copy) {
      for (const auto& [name, item] : index.objects) {
        // An entry of size 0 or less still becomes a file of one byte.
        std::string content(static_cast<std::size_t>(std::max<std::int64_t>(item.size, 1)), '\0');
        // Fills eight bytes at a time and cuts the last word to what is left: a size of 13 takes 8
        // bytes at offset 0 and 5 at offset 8.
        for (std::size_t i = 0; i < content.size(); i += 8) {
          const std::uint64_t word = random();
          content.replace(i, std::min<std::size_t>(8, content.size() - i), reinterpret_cast<const char*>(&word),
                          std::min<std::size_t>(8, content.size() - i));
        }
        (void)olvex::utils::write_file_atomically(scratch, content);
        const std::string hash = olvex::tasks::net::file_sha1_hex(scratch).value();
        // An object's place follows from its hash, which is known only once the content is
        // written: a hash starting "ab12" goes to objects/ab/ under its full hash.
        const fs::path target = root / "assets" / "objects" / hash.substr(0, 2) / hash;
        fs::create_directories(target.parent_path());
        fs::rename(scratch, target);
        hashes.push_back(hash);
        bytes += content.size();
      }
    }
  }
  ~ObjectTree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Built by the first benchmark that asks and shared by the later ones. Callers fetch it before
// their timed loop, because making thousands of files takes far longer than checking them.
ObjectTree& tree() {
  static ObjectTree made;
  return made;
}

// One runtime for all iterations, so that its threads are not started anew for each check.
olvex::runtime::Runtime& bench_runtime() {
  static auto made = olvex::runtime::Runtime::create().value();
  return *made;
}

// Body of both object benchmarks; `verify` chooses between hashing the contents and testing
// existence.
void check_objects(benchmark::State& state, bool verify) {
  ObjectTree& objects = tree();
  version::ObjectValidation options;
  options.assets_dir = objects.root / "assets";
  options.official_base = olvex::utils::url::Url::parse("https://resources.download.minecraft.net/").value();
  options.verify = verify;
  for (auto _ : state) {
    auto work = version::check_asset_objects(objects.hashes, options);
    auto found = bench_runtime().spawn(std::move(work)).wait();
    // The tests run from the outside in: the spawned work ended properly, the check itself
    // succeeded, and its list of objects is empty. A non-empty list means that the tree is not
    // intact, so the timing would be of no use.
    if (!found || !*found || !(*found)->empty()) state.SkipWithError("objects missing or damaged");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objects.hashes.size()));
  // A byte rate is given only with hashing, where the contents are what is worked through.
  if (verify) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * objects.bytes));
}

void BM_CheckObjectsHashing(benchmark::State& state) { check_objects(state, true); }
void BM_CheckObjectsExistence(benchmark::State& state) { check_objects(state, false); }

// The reference: sha1sum over the same files, one process per 64 files, one per core at once.
void BM_Sha1sumXargs(benchmark::State& state) {
  ObjectTree& objects = tree();
  // Names pass NUL-terminated from find to xargs. hardware_concurrency may answer 0 when the count
  // is unknown, and `-P 0` would lift the limit on processes, so at least 1 is passed.
  const std::string command = "find '" + (objects.root / "assets" / "objects").string() +
                              "' -type f -print0 | xargs -0 -n 64 -P " +
                              std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
                              " sha1sum > /dev/null";
  for (auto _ : state) {
    // The shell answers with the status of xargs, the last command of the pipe, which is non-zero
    // when a sha1sum failed.
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha1sum failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objects.hashes.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * objects.bytes));
}

}  // namespace

// The second argument becomes the suffix of the benchmark's name, as in BM_ReadVersionJson/b1_7_3,
// so it must be a valid identifier; the third is the path handed to the function.
BENCHMARK_CAPTURE(BM_ReadVersionJson, b1_7_3, "mojang/versions/b1.7.3.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_6_4, "mojang/versions/1.6.4.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_8_9, "mojang/versions/1.8.9.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_12_2, "mojang/versions/1.12.2.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_13, "mojang/versions/1.13.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_16_5, "mojang/versions/1.16.5.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_20_1, "mojang/versions/1.20.1.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v1_21_4, "mojang/versions/1.21.4.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, snapshot_24w14a, "mojang/versions/24w14a.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, v26_2, "mojang/versions/26.2.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, shareware, "mojang/versions/3D Shareware v1.34.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, fabric, "loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, forge, "loaders/forge/1.20.1-47.3.0/version.json");
BENCHMARK_CAPTURE(BM_ReadVersionJson, neoforge, "loaders/neoforge/21.1.200/version.json");
BENCHMARK(BM_WriteVersionJsonPretty);
// Hashing happens on runtime threads here and in child processes for the reference, so only wall
// time compares them fairly.
BENCHMARK(BM_CheckObjectsHashing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1sumXargs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckObjectsExistence)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
