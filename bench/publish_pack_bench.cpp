// The publish preparation's file work against the tools that do the same, in the same run over
// the same tmpfs tree (2,000 generated files, 600 MiB: jars of random bytes that do not compress
// and text files that do): hashing four files at a time on the blocking pool against
// `xargs -P4 sha1sum`, building the pack against `zip -6 -n` with the pack's stored extensions,
// and verifying it against `unzip -tq`. Each iteration times the tool and ours back to back, so a
// busy machine slows both alike; the counters carry both times and their ratio ("speed_vs_...":
// the tool's time over ours, above 1 when ours is faster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "runtime/blocking_pool.hpp"
#include "support/bench_app.hpp"
#include "support/random_tree.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"

namespace {

namespace fs = std::filesystem;
namespace pack = olvex::instance::modpack_publish::pack;
namespace mu = olvex::instance::modpack_update;

constexpr std::size_t kFiles = 2000;
// Jars take 440,401,920 of these 629,145,600 bytes. Whole division over 1,000 files of each kind
// gives jars of 440,401 bytes and a target of 188,743 for texts.
constexpr std::uint64_t kTreeBytes = 600ull << 20;

// Writes the input files once and keeps their relative paths in two forms: files_ for our code and
// files.txt for the command-line tools, in the same order.
class Tree {
 public:
  Tree() : tree_("olvex-publish-pack-bench") {
    // Half the files jars (70 % of the bytes), half texts.
    const std::uint64_t jar_bytes = kTreeBytes * 7 / 10;
    const std::size_t jars = kFiles / 2;
    const std::size_t texts = kFiles - jars;
    const std::size_t jar_size = static_cast<std::size_t>(jar_bytes / jars);
    const std::size_t text_size = static_cast<std::size_t>((kTreeBytes - jar_bytes) / texts);
    for (std::size_t i = 0; i < jars; ++i) {
      const std::string path = "mods/mod-" + std::to_string(i) + ".jar";
      tree_.write_random(path, jar_size);
      files_.push_back({path, false, false});
    }
    // An ofstream does not create directories, so this one must exist before the loop.
    fs::create_directories(tree_.root() / "config");
    for (std::size_t i = 0; i < texts; ++i) {
      const std::string path = "config/file-" + std::to_string(i) + ".toml";
      std::string text;
      // The slack leaves room for the last line, which may run past text_size, without a
      // reallocation.
      text.reserve(text_size + 64);
      for (std::size_t n = 0; text.size() < text_size; ++n) {
        // Names repeat every 97 lines, which makes the text compressible, while adding i makes
        // files differ: the first line of file 5 is "option_0 = 5".
        text += "option_" + std::to_string(n % 97) + " = " + std::to_string((n * 2654435761u + i) % 100003) + "\n";
      }
      std::ofstream(tree_.root() / path, std::ios::binary) << text;
      files_.push_back({path, false, false});
    }
    // One relative path per line, for xargs and for zip's -@. The list itself is not in files_, so
    // neither side processes it, and it is closed when the constructor returns.
    std::ofstream list(tree_.root() / "files.txt");
    for (const auto& file : files_) list << file.path << '\n';
    // Colon-separated, as zip's -n expects. Our side asks pack::is_stored_extension instead, so a
    // change there has to be repeated here for the comparison to hold.
    suffixes_ = "jar:zip:png:jpg:jpeg:gif:ogg:mp3:gz:xz:zst:7z:rar:webp";
  }
  const fs::path& root() const { return tree_.root(); }
  const std::vector<mu::PublishFile>& files() const { return files_; }
  const std::string& suffixes() const { return suffixes_; }

 private:
  olvex::bench::RandomTree tree_;
  std::vector<mu::PublishFile> files_;
  std::string suffixes_;
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops.
Tree& tree() {
  static Tree made;
  return made;
}

olvex::runtime::Runtime& rt() {
  static auto made = olvex::bench::bench_runtime();
  return *made;
}

// Blocks until all files are hashed and returns the results in the order of files(), which
// objects_of and the check on the last entry rely on.
std::vector<pack::HashedPublishFile> hash_all(const Tree& t) {
  std::function<boost::asio::awaitable<pack::HashedPublishFile>(mu::PublishFile)> work =
      [root = t.root()](mu::PublishFile file) -> boost::asio::awaitable<pack::HashedPublishFile> {
    // The job holds its own copies of root and file, so the pool thread does not depend on the
    // coroutine's variables.
    auto job = [root, file] { return pack::hash_publish_file(root, file); };
    auto hashed = co_await olvex::runtime::run_blocking(std::move(job));
    // A file that fails becomes an empty entry, so the number of results still matches the number
    // of files.
    co_return hashed ? std::move(hashed).value() : pack::HashedPublishFile{};
  };
  // The limit of 4 matches xargs -P4.
  auto joined = rt().spawn(olvex::instance::helpers::mods::run_bounded_in_order<pack::HashedPublishFile, mu::PublishFile>(
                               rt(), t.files(), work, 4))
                    .wait();
  // A failed run yields an empty vector, which the caller's size comparison catches.
  return joined ? std::move(joined).value() : std::vector<pack::HashedPublishFile>{};
}

// Joins each relative path to the root and marks by extension which files are stored uncompressed.
std::vector<mu::RecordedObject> objects_of(const Tree& t, const std::vector<pack::HashedPublishFile>& hashed) {
  std::vector<mu::RecordedObject> objects;
  for (const auto& file : hashed) {
    objects.push_back({file.sha1, t.root() / file.path, pack::is_stored_extension(file.path)});
  }
  return objects;
}

// Turns sums into averages per iteration; the ratio uses the sums. 3000 ms against 1500 ms over 3
// iterations reports 1000, 500 and 2.0.
void report(benchmark::State& state, const char* tool, double tool_ms, double ours_ms) {
  state.counters[std::string(tool) + "_ms"] = tool_ms / static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_ms / static_cast<double>(state.iterations());
  state.counters[std::string("speed_vs_") + tool] = tool_ms / ours_ms;
}

void BM_HashingAgainstXargsSha1sum(benchmark::State& state) {
  Tree& t = tree();
  double tool_ms = 0;
  double ours_ms = 0;
  for (auto _ : state) {
    // The cd makes the relative paths in files.txt resolve. With 50 names per call, 2,000 files
    // take 40 sha1sum processes, four at a time, and their start-up is part of the tool's time.
    auto tool = olvex::bench::run_tool(
        {"sh", "-c", "cd '" + t.root().string() + "' && xargs -P4 -n 50 sha1sum < files.txt > /dev/null"});
    if (!tool || tool->exit_code != 0) {
      state.SkipWithError("xargs sha1sum could not be run");
      return;
    }
    // Declared outside the timed lambda, so checking and freeing the results is not measured.
    std::vector<pack::HashedPublishFile> hashed;
    const double ours = olvex::bench::timed_ms([&] { hashed = hash_all(t); });
    if (hashed.size() != t.files().size() || hashed.back().sha1.empty()) {
      state.SkipWithError("hashing failed");
      return;
    }
    tool_ms += tool->ms;
    ours_ms += ours;
    // SetIterationTime takes seconds, hence the division. Only our time becomes the benchmark's
    // own figure; the tool's appears in the counters.
    state.SetIterationTime(ours / 1000);
    olvex::bench::print_round("hashing", ours, tool->ms);
  }
  report(state, "xargs_sha1sum", tool_ms, ours_ms);
}

void BM_PackAgainstZip(benchmark::State& state) {
  Tree& t = tree();
  // Hashed once before the loop, so the timing below covers only building the pack.
  const std::vector<mu::RecordedObject> objects = objects_of(t, hash_all(t));
  const fs::path ours_out = t.root() / "pack.zip";
  const fs::path zip_out = t.root() / "zip-reference.zip";
  double tool_ms = 0;
  double ours_ms = 0;
  for (auto _ : state) {
    // zip updates an archive that already exists, so the previous one has to go. On the first
    // iteration there is none, and remove simply returns false.
    fs::remove(zip_out);
    auto tool = olvex::bench::run_tool({"sh", "-c",
                                        "cd '" + t.root().string() + "' && zip -q -6 -n " + t.suffixes() + " '" +
                                            zip_out.string() + "' -@ < files.txt"});
    if (!tool || tool->exit_code != 0) {
      state.SkipWithError("zip could not be run");
      return;
    }
    // Starts as success and is replaced inside the lambda, which carries the error message out of
    // the timed part.
    olvex::utils::Result<void, olvex::utils::OlvexError> built = olvex::utils::ok;
    const double ours = olvex::bench::timed_ms([&] {
      auto made = pack::build_publish_pack(objects, ours_out);
      built = made ? olvex::utils::Result<void, olvex::utils::OlvexError>(olvex::utils::ok)
                   : olvex::utils::fail(std::move(made).error());
    });
    if (!built) {
      state.SkipWithError(built.error().message.c_str());
      return;
    }
    tool_ms += tool->ms;
    ours_ms += ours;
    state.SetIterationTime(ours / 1000);
    olvex::bench::print_round("pack", ours, tool->ms);
  }
  report(state, "zip", tool_ms, ours_ms);
  // Compares the archives left by the last iteration; above 1 means ours is larger.
  state.counters["pack_vs_zip_size"] =
      static_cast<double>(fs::file_size(ours_out)) / static_cast<double>(fs::file_size(zip_out));
}

void BM_VerifyAgainstUnzip(benchmark::State& state) {
  Tree& t = tree();
  const fs::path pack_path = t.root() / "verify.zip";
  // Built once and untimed, so unzip and our check read the same file.
  if (!pack::build_publish_pack(objects_of(t, hash_all(t)), pack_path)) {
    state.SkipWithError("the pack could not be built");
    return;
  }
  double tool_ms = 0;
  double ours_ms = 0;
  for (auto _ : state) {
    // -t reads the entries and checks their CRCs without writing them out, and -q keeps the output
    // short.
    auto tool = olvex::bench::run_tool({"unzip", "-tq", pack_path.string()});
    if (!tool || tool->exit_code != 0) {
      state.SkipWithError("unzip could not be run");
      return;
    }
    bool verified = false;
    const double ours = olvex::bench::timed_ms([&] { verified = bool(pack::verify_publish_pack(pack_path)); });
    if (!verified) {
      state.SkipWithError("the pack did not verify");
      return;
    }
    tool_ms += tool->ms;
    ours_ms += ours;
    state.SetIterationTime(ours / 1000);
    olvex::bench::print_round("verify", ours, tool->ms);
  }
  report(state, "unzip", tool_ms, ours_ms);
}

// UseManualTime reports the values from SetIterationTime. The fixed counts stop the library from
// choosing its own, since each iteration also runs the tool.
BENCHMARK(BM_HashingAgainstXargsSha1sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackAgainstZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VerifyAgainstUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
