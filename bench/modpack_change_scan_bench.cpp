// A detail change scan of an instance with 20,000 unchanged managed files (the text stage and
// the scan, both answered from a warm state index) beside `find -printf` reading the size and
// last-write time of the same files, in the same run. Each iteration times the tool and ours back
// to back; the counters carry both times and their ratio (goal: ours within twice the tool's).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/changes/change_scan.hpp"
#include "instance/modpack_update/changes/text_changes.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "utils/full_lowercase.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex::instance::modpack_update;

constexpr std::size_t kFiles = 20'000;

class Instance {
 public:
  Instance() : root_(fs::temp_directory_path() / ("olvex-change-scan-bench-" + std::to_string(::getpid()))) {
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string path = i % 2 == 0 ? "mods/group" + std::to_string(i % 40) + "/mod" + std::to_string(i) + ".jar"
                                          : "config/sub" + std::to_string(i % 40) + "/c" + std::to_string(i) + ".toml";
      fs::create_directories((root_ / path).parent_path());
      const std::string bytes = "content of " + path + "\n";
      std::ofstream(root_ / path, std::ios::binary) << bytes;
      const auto digest = olvex::instance::helpers::modpack::sha1_file_hex(root_ / path);
      baseline_.push_back({path, digest->hex, digest->size, false, BaselineFileState::Managed});
      keys_[path] = FileKey{digest->hex, digest->size};
      flags_[path] = false;
    }
  }
  ~Instance() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The work of one change detail: the text stage, then the scan.
  std::size_t detail_scan(FileIndex& index) const {
    auto texts = local_text_changes(index, root_, keys_, flags_, {}, true);
    ChangeScanRequest request;
    request.instance = root_;
    request.baseline_files = baseline_;
    request.index = &index;
    request.mode = ScanMode::Detail;
    for (TextChangeEntry& entry : *texts) {
      request.text_changes.emplace(olvex::utils::full_lowercase(entry.path), std::move(entry));
    }
    auto records = scan_local_changes(request);
    return records ? records->size() : 0;
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::vector<BaselineFile> baseline_;
  std::map<std::string, FileKey> keys_;
  std::map<std::string, bool> flags_;
};

const Instance& instance() {
  static Instance made;
  return made;
}

void BM_DetailScanOfUnchangedFiles(benchmark::State& state) {
  const Instance& made = instance();
  FileIndex index;
  if (made.detail_scan(index) != 0) state.SkipWithError("the unchanged instance reports changes");
  std::vector<double> ours;
  std::vector<double> tool;
  for (auto _ : state) {
    const auto run = olvex::bench::run_tool({"find", made.root().string(), "-type", "f", "-printf", "%s %T@\n"});
    if (!run || run->exit_code != 0) {
      state.SkipWithError("find did not run");
      break;
    }
    std::size_t records = 0;
    const double o = olvex::bench::timed_ms([&] { records = made.detail_scan(index); });
    benchmark::DoNotOptimize(records);
    tool.push_back(run->ms);
    ours.push_back(o);
    state.SetIterationTime(o / 1e3);
  }
  const double o = olvex::bench::median(ours);
  const double t = olvex::bench::median(tool);
  state.counters["ours_ms"] = o;
  state.counters["find_ms"] = t;
  state.counters["ours_over_find"] = t > 0 ? o / t : 0;
  state.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_DetailScanOfUnchangedFiles)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
