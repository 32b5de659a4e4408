// The output path of a running game: the fake game prints 1,000,000 lines flat out and the
// launcher's two readers take them (each line to the game log and as an event to the game-log
// window, written out the way `olvex host` writes events), beside `tee` writing the same bytes
// to a file in the same run. The counter "vs_tee" is the readers' rate over tee's; the goal is
// at least 0.5.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "launch/helpers/process_monitor/game_output.hpp"
#include "platform/game_process.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge/wire.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = olvex::launch;
namespace platform = olvex::platform;
namespace shell = olvex::shell;

// Written to fake-game.txt and reported as the "lines" counter, so the two agree.
constexpr int kLines = 1'000'000;

// The first call makes the folder and points HOME and the XDG variables at it, so that what looks
// up its folders through them lands here and not in the user's own. It must therefore run before
// the application context is created.
fs::path scratch() {
  static const fs::path dir = [] {
    fs::path made = fs::temp_directory_path() / ("olvex-output-bench-" + std::to_string(::getpid()));
    fs::create_directories(made);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      ::setenv(name, made.c_str(), 1);
    }
    std::ofstream(made / "fake-game.txt") << "lines=" << kLines << "\n";
    return made;
  }();
  return dir;
}

// One command for both sides, so tee and the readers get the same program with the same options.
std::vector<std::string> game_argv() {
  return {"/usr/bin/java", "-Xshare:auto", "-cp", OLVEX_FAKE_GAME_JAR, "olvex.fake.FakeGame"};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the game piped into tee under /bin/sh and returns the seconds for the whole pipeline, or 0
// if it does not start; "vs_tee" then comes out as 0 too.
double run_tee() {
  std::string command;
  // Each word is put in single quotes so that the shell passes it on unchanged.
  for (const std::string& word : game_argv()) command += "'" + word + "' ";
  command += "| tee '" + (scratch() / "tee.log").string() + "' > /dev/null";
  // Started before the process, so the Java start-up counts here just as it does in the timed
  // loop.
  const auto start = std::chrono::steady_clock::now();
  platform::GameProcessSpec spec{{"/bin/sh", "-c", command}, scratch(), {}, 0, std::nullopt, false};
  auto process = platform::GameProcess::start(spec);
  if (!process) return 0;
  ::close((*process)->take_stdout());
  ::close((*process)->take_stderr());
  (void)(*process)->wait_exited();
  (void)(*process)->reap();
  return seconds_since(start);
}

void BM_GameOutputReaders(benchmark::State& state) {
  // Called for its side effects: the environment has to be set before generated_context runs.
  scratch();
  shell::Builder builder;
  shell::bridge::PageTable pages;
  auto context = shell::generated_context(pages);
  if (!context) {
    state.SkipWithError("no context");
    return;
  }
  auto built = builder.build(std::make_shared<const shell::AppContext>(std::move(context).value()));
  if (!built) {
    state.SkipWithError("no app");
    return;
  }
  shell::App app = std::move(built).value();
  shell::AppHandle handle = app.handle();
  // Events written out as `olvex host` writes them.
  auto sink_bytes = std::make_shared<std::atomic<std::size_t>>(0);
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The callback holds its own reference to the counter and a copy of the descriptor number, so
  // the descriptor must stay open until the loop is over. Messages that are not events are passed
  // over.
  handle.subscribe([sink_bytes, null_out](const shell::OutgoingMessage& message) {
    if (const auto* event = std::get_if<shell::EmittedEvent>(&message)) {
      std::string line = shell::bridge::event_message(*event);
      line.push_back('\n');
      sink_bytes->fetch_add(static_cast<std::size_t>(::write(null_out, line.data(), line.size())));
    }
  });

  // Measured once before the loop; every iteration is compared with this single time.
  const double tee_seconds = run_tee();
  double ours = 0;
  for (auto _ : state) {
    const fs::path log_path = scratch() / "game.log";
    // The open below uses O_EXCL, which fails on an existing file, so the log of the previous
    // iteration has to go first.
    fs::remove(log_path);
    const int fd = ::open(log_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    launch::ReaderShared shared{handle,
                                "game_log_1",
                                true,
                                std::make_shared<launch::GameLogFile>(fd),
                                std::make_shared<std::atomic<bool>>(false),
                                std::make_shared<launch::ReadyTime>(),
                                std::make_shared<launch::ReadinessSignal>(2),
                                &olvex::runtime::real_clock()};
    const auto start = std::chrono::steady_clock::now();
    platform::GameProcessSpec spec{game_argv(), scratch(), {}, 0, std::nullopt, false};
    auto process = platform::GameProcess::start(spec);
    if (!process) {
      state.SkipWithError("the fake game does not start");
      break;
    }
    // One thread for each stream, so that a full pipe on one cannot block the game while the other
    // is being read. Both lambdas capture `process` and `shared` by reference and must be joined
    // before those go out of scope.
    std::thread out([&] { launch::game_output_reader((*process)->take_stdout(), shared); });
    std::thread err([&] { launch::game_output_reader((*process)->take_stderr(), shared); });
    out.join();
    err.join();
    (void)(*process)->wait_exited();
    (void)(*process)->reap();
    // Taken after both readers have finished and the process is reaped, so the time covers
    // draining the output as well as printing it.
    ours = seconds_since(start);
    state.SetIterationTime(ours);
  }
  ::close(null_out);
  state.counters["lines"] = kLines;
  state.counters["tee_s"] = tee_seconds;
  // Both sides handle the same lines, so the ratio of rates is the inverse ratio of times: 2 s for
  // tee and 4 s for the readers give 0.5, just the goal. The value is that of the last iteration.
  state.counters["vs_tee"] = ours > 0 ? tee_seconds / ours : 0;
}
// The time is the one given to SetIterationTime, so removing the old log and opening the new one
// do not count.
BENCHMARK(BM_GameOutputReaders)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
