// The campus install job list over a game directory of 200 version folders linked to community
// projects, 20 of them with an install record, in milliseconds, beside the bare scan of the
// game directories that every list call runs first. The list runs inside the dispatcher call,
// so it has to stay well under 30 ms. BM_JobListOverScan runs the two in turn and gives medians
// and their ratio: what the list adds to the scan (the record reads and the job registry looks).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/commands/install_job_list.hpp"
#include "instance/modpack_update/link/instance_rescan.hpp"
#include "utils/atomic_file.hpp"
#include "support/bench_app.hpp"
#include "support/timing.hpp"

namespace {

namespace fs = std::filesystem;
using olvex::bench::median;
using olvex::bench::timed_ms;
using namespace olvex;

constexpr int kFolders = 200;
constexpr int kRecords = 20;

std::string uuid_of(int i) {
  char text[37];
  std::snprintf(text, sizeof text, "3a0c0f4e-8d52-4b1e-9f3a-%012d", i);
  return text;
}

// Folder i: "pack-<i>", linked to the community project; the first kRecords have no version yet
// and an install record, every other one installing, the rest failed.
void lay_pack(const fs::path& versions, int i) {
  const std::string name = "pack-" + std::to_string(i);
  const fs::path folder = versions / name;
  fs::create_directories(folder);
  const std::string record = R"({"id":")" + uuid_of(i) + R"(","name":")" + name +
                             R"(","origin":{"platform":"campus","projectId":"kelm-pack","versionId":")" +
                             (i < kRecords ? "" : "8") + R"(","gameVersion":"1.20.1","loaderType":"Unknown"}})";
  if (!utils::write_file_atomically(folder / "olvexcfg.json", record)) std::abort();
  if (i >= kRecords) return;
  instance::modpack_update::CampusInstallRecord install;
  install.instance_id = uuid_of(i);
  install.instance_name = name;
  install.label = "Kelm Pack";
  install.phase = i % 2 == 0 ? "installing" : "failed";
  install.progress =
      instance::modpack_update::InstallProgress{instance::modpack_update::ProgressStage::Fetching, 3, 10, 1000, 5000};
  if (!instance::modpack_update::write_campus_install_record(folder, install)) std::abort();
}

struct Bench {
  bench::BenchGameHome home{"jobs", kFolders, lay_pack};

  std::size_t list() {
    return instance::modpack_update::commands::list_campus_modpack_install_jobs(home.app->handle()).size();
  }
  std::size_t scan() { return instance::modpack_update::scan_instances(home.app->handle()).size(); }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

void BM_InstallJobList(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (b.list() != kRecords) state.SkipWithError("jobs missing");
  }
}
BENCHMARK(BM_InstallJobList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareScan(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (b.scan() != kFolders) state.SkipWithError("instances missing");
  }
}
BENCHMARK(BM_BareScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two in turn, iteration by iteration; medians in milliseconds and the ratio.
void BM_JobListOverScan(benchmark::State& state) {
  Bench& b = bench();
  std::vector<double> list, scan, ratio;
  for (auto _ : state) {
    const double l = timed_ms([&] { benchmark::DoNotOptimize(b.list()); });
    const double s = timed_ms([&] { benchmark::DoNotOptimize(b.scan()); });
    list.push_back(l);
    scan.push_back(s);
    ratio.push_back(l / s);
  }
  state.counters["list_ms"] = median(list);
  state.counters["scan_ms"] = median(scan);
  state.counters["list_over_scan"] = median(ratio);
}
BENCHMARK(BM_JobListOverScan)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
