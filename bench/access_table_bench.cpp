// Deciding shell-command calls with the launcher's access table, beside a bare std::map lookup
// of the same keys in the same run. The mix holds admitted calls (one to three grants), calls
// from a window that no grant covers, and names that are no key at all. Goal: a decision within
// three times the bare lookup. Also: what building the whole context costs every start.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/access_table.hpp"
#include "shell/app_context.hpp"
#include "support/bench_app.hpp"

namespace {

using namespace olvex;

struct Call {
  std::string command;
  std::string window;
};

const std::vector<Call>& mix() {
  static const std::vector<Call> calls = {
      {"plugin:fs|read_file", "main"},             {"plugin:window|is_maximized", "game_log_17"},
      {"plugin:opener|open_url", "game_error_3"},   {"plugin:event|listen", "tray_popup"},
      {"plugin:http|fetch", "tray_popup"},          {"plugin:path|resolve_directory", "main"},
      {"plugin:fs|read_file", "tray_popup"},        {"plugin:window|close", "tray_popup_2"},
      {"plugin:window-state|filename", "tray_popup"}, {"plugin:fs|write_text_file", "main"},
      {"plugin:notification|notify", "main"},       {"plugin:FS|read_file", "main"},
  };
  return calls;
}

void BM_AccessTableDecision(benchmark::State& state) {
  const auto context = bench::bench_context();
  const shell::AccessTable& table = context->access;
  const auto& calls = mix();
  std::size_t i = 0;
  std::size_t admitted = 0;
  for (auto _ : state) {
    const Call& c = calls[i++ % calls.size()];
    auto decision = table.resolve(c.command, shell::CallSource{c.window, c.window, false, {}});
    admitted += decision.has_value();
    benchmark::DoNotOptimize(decision);
  }
  state.counters["admitted"] = static_cast<double>(admitted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AccessTableDecision);

// The same keys in a plain map of the same size, looked up and nothing else.
void BM_BareMapLookup(benchmark::State& state) {
  const auto context = bench::bench_context();
  std::map<std::string, int, std::less<>> bare;
  int n = 0;
  for (const auto& [key, grants] : context->access.allowed) bare.emplace(key, n++);
  const auto& calls = mix();
  std::size_t i = 0;
  for (auto _ : state) {
    const Call& c = calls[i++ % calls.size()];
    auto found = bare.find(c.command);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareMapLookup);

// The context as every start builds it (the page table is the embedded one, taken over).
void BM_GeneratedContext(benchmark::State& state) {
  for (auto _ : state) {
    shell::bridge::PageTable pages = shell::bridge::PageTable::embedded();
    auto context = shell::generated_context(pages);
    if (!context) std::abort();
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_GeneratedContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
