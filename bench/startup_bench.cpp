// `olvex invoke extract_filename` as a whole process, started and reaped the way a shell does,
// beside /bin/true as the floor of starting any process on this machine. Each iteration runs
// both, one after the other, so the ratio holds when the machine's speed drifts; the counters are
// medians in milliseconds: wall time from the spawn to the reaping, CPU time (user and system)
// as the kernel accounts the child.
//
// The launcher is looked for beside the benchmark's build folder (../src/main/olvex) unless
// OLVEX_EXE names it. It runs with a home, configuration, data, cache and state folder of its
// own under a temporary folder; one run before the timed ones writes its files (the
// configuration and the executable's digest), as a user's first start does.
//
// OLVEX_BASELINE_EXE may name another build of the launcher (an older one, to compare against):
// each iteration then runs it too, with its own folders, and the counters add its medians and
// the medians of the pairwise ratios of this launcher to it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double ms_of(const struct timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

fs::path launcher_path() {
  if (const char* named = std::getenv("OLVEX_EXE"); named != nullptr && *named != '\0') return named;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "src" / "main" / "olvex";
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "olvex-startup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // The process's environment with every folder the launcher writes to moved under the scratch.
  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.starts_with("HOME=") || text.starts_with("XDG_")) continue;
      env.push_back(text);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    env.push_back("XDG_STATE_HOME=" + (root_ / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    return env;
  }
  bool usable() const { return !root_.empty(); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Runs the command to its end with its output thrown away; nothing when it cannot be started
// or does not exit with 0.
std::optional<Sample> run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Sample{std::chrono::duration<double, std::milli>(end - start).count(),
                ms_of(usage.ru_utime) + ms_of(usage.ru_stime)};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_InvokeBesideTrue(benchmark::State& state) {
  const fs::path launcher = launcher_path();
  std::error_code ec;
  if (!fs::exists(launcher, ec)) {
    state.SkipWithError(("no launcher at " + launcher.string() + " (build the olvex target or set OLVEX_EXE)").c_str());
    return;
  }
  Scratch scratch;
  if (!scratch.usable()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<std::string> env = scratch.environment();
  const std::vector<std::string> invoke{launcher.string(), "invoke", "extract_filename",
                                        R"({"pathStr":"C:\\games\\pack.zip","withExt":false})"};
  const std::vector<std::string> floor{"/bin/true"};
  if (!run(invoke, env) || !run(floor, env)) {
    state.SkipWithError("the launcher or /bin/true failed");
    return;
  }
  std::optional<Scratch> baseline_scratch;
  std::vector<std::string> baseline = invoke;
  std::vector<std::string> baseline_env;
  if (const char* named = std::getenv("OLVEX_BASELINE_EXE"); named != nullptr && *named != '\0') {
    baseline_scratch.emplace();
    baseline[0] = named;
    baseline_env = baseline_scratch->environment();
    if (!baseline_scratch->usable() || !run(baseline, baseline_env)) {
      state.SkipWithError("the baseline launcher failed");
      return;
    }
  }
  std::vector<double> invoke_wall, invoke_cpu, true_wall, true_cpu, wall_ratio, cpu_ratio;
  std::vector<double> base_wall, base_cpu, wall_over_base, cpu_over_base;
  for (auto _ : state) {
    const auto a = run(invoke, env);
    const auto b = run(floor, env);
    if (!a || !b) {
      state.SkipWithError("a run failed");
      return;
    }
    if (baseline_scratch) {
      const auto c = run(baseline, baseline_env);
      if (!c) {
        state.SkipWithError("a run of the baseline failed");
        return;
      }
      base_wall.push_back(c->wall_ms);
      base_cpu.push_back(c->cpu_ms);
      wall_over_base.push_back(a->wall_ms / c->wall_ms);
      if (c->cpu_ms > 0) cpu_over_base.push_back(a->cpu_ms / c->cpu_ms);
    }
    invoke_wall.push_back(a->wall_ms);
    invoke_cpu.push_back(a->cpu_ms);
    true_wall.push_back(b->wall_ms);
    true_cpu.push_back(b->cpu_ms);
    wall_ratio.push_back(a->wall_ms / b->wall_ms);
    // The kernel accounts CPU time in ticks; /bin/true often shows none.
    if (b->cpu_ms > 0) cpu_ratio.push_back(a->cpu_ms / b->cpu_ms);
  }
  state.counters["invoke_wall_ms"] = median(invoke_wall);
  state.counters["invoke_cpu_ms"] = median(invoke_cpu);
  state.counters["true_wall_ms"] = median(true_wall);
  state.counters["true_cpu_ms"] = median(true_cpu);
  state.counters["wall_ratio"] = median(wall_ratio);
  if (!cpu_ratio.empty()) state.counters["cpu_ratio"] = median(cpu_ratio);
  if (baseline_scratch) {
    state.counters["baseline_wall_ms"] = median(base_wall);
    state.counters["baseline_cpu_ms"] = median(base_cpu);
    state.counters["wall_over_baseline"] = median(wall_over_base);
    if (!cpu_over_base.empty()) state.counters["cpu_over_baseline"] = median(cpu_over_base);
  }
}
BENCHMARK(BM_InvokeBesideTrue)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
