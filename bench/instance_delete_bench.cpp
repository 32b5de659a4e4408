// Deleting an instance of 100,000 files (100 folders of 1,000 empty files, as a large modpack
// with its caches), in milliseconds, beside `rm -rf` on an identical tree in the same run. The
// deletion lists the whole tree first (for its progress total) and removes every entry by folder
// handles, with its progress messages counted; BM_DeleteOverRmRf gives the medians and their
// ratio. Creating the trees is not timed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "instance/models/instance_removal.hpp"
#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;

// Builds two equal trees per iteration, deletes one through the instance removal and the other
// with rm, and compares the times. 100 folders of 1,000 files make the 100,000 files of each tree.
// One Removal object serves all iterations, so its message count grows over the whole run and is
// averaged at the end. Setup or deletion that fails aborts the process.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// Accepts every event and reports success, so no event delivery adds to the time.
class NoEvents final : public launcher_config::ConfigEventSink {
 public:
  utils::Result<void, std::string> emit(std::string_view, const json::Value&) override { return utils::ok; }
};

fs::path temp_root() {
  std::string pattern = (fs::temp_directory_path() / "olvex-delete-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string must be writable and holds the real
  // path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void make_tree(const fs::path& dir) {
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = dir / ("folder-" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int fd = ::open((folder / ("file-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
}

void rm_rf(const fs::path& dir) {
  const pid_t child = ::fork();
  // execlp returns only if rm could not be started. _exit then ends the child without running the
  // parent's exit handlers or flushing its copied buffers.
  if (child == 0) {
    ::execlp("rm", "rm", "-rf", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // A failed fork, a child killed by a signal and a nonzero exit code all abort, so a failed rm
  // never yields a time.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

struct Removal {
  instance::ManagedInstanceMap instances;
  launcher_config::ManagedLauncherConfig config;
  NoEvents events;
  fs::path config_path;
  std::uint64_t messages = 0;

  explicit Removal(const fs::path& root) : config_path(root / "olvex.conf.json") {}

  void remove(const fs::path& dir) {
    instance::RemovalContext context{instances, config, events, config_path, {}, {}};
    // Counts the messages and ignores their text.
    instance::ProgressChannel progress = [this](const std::string&) { ++messages; };
    if (!instance::remove_instance_with_progress(context, "bench", dir, progress)) std::abort();
  }
};

template <class F>
double timed_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it picks the upper
// middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_DeleteOverRmRf(benchmark::State& state) {
  const fs::path root = temp_root();
  Removal removal(root);
  std::vector<double> deleted, reference, ratio;
  for (auto _ : state) {
    // Both trees are made while the clock is paused. The time the library reports then covers both
    // deletions, so the separate figures are in the counters.
    state.PauseTiming();
    make_tree(root / "instance");
    make_tree(root / "reference");
    state.ResumeTiming();
    const double d = timed_ms([&] { removal.remove(root / "instance"); });
    const double r = timed_ms([&] { rm_rf(root / "reference"); });
    if (fs::exists(root / "instance") || fs::exists(root / "reference")) state.SkipWithError("left behind");
    deleted.push_back(d);
    reference.push_back(r);
    // The ratio is taken per pair. Pairs 100/50, 330/110 and 90/60 ms give 2, 3 and 1.5, so the
    // median is 2, while dividing the medians would give 1.67.
    ratio.push_back(d / r);
  }
  state.counters["delete_ms"] = median(deleted);
  state.counters["rm_rf_ms"] = median(reference);
  state.counters["delete_over_rm_rf"] = median(ratio);
  state.counters["progress_messages"] =
      static_cast<double>(removal.messages) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  std::error_code ec;
  // The error code form does not throw if the cleanup fails.
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DeleteOverRmRf)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
