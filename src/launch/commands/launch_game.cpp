#include "launch/commands/launch_game.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launch/helpers/command_generator/command_line.hpp"
#include "launch/helpers/command_generator/display_command.hpp"
#include "launch/helpers/process_monitor/game_output.hpp"
#include "launch/helpers/process_monitor/game_run.hpp"
#include "launch/helpers/process_monitor/playtime_hooks.hpp"
#include "launch/helpers/process_monitor/process_watcher.hpp"
#include "launch/helpers/process_monitor/running_games.hpp"
#include "launch/helpers/process_monitor/unwatched_game.hpp"
#include "launch/helpers/process_monitor/user_commands.hpp"
#include "launch/helpers/process_monitor/window_title.hpp"
#include "launch/models/launch_error.hpp"
#include "platform/app_paths.hpp"
#include "platform/game_process.hpp"
#include "platform/platform_profile.hpp"
#include "platform/spawn_setup.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/game_window.hpp"
#include "shell/window.hpp"
#include "utils/atomic_file.hpp"
#include "utils/blank_text.hpp"
#include "utils/logging/logger.hpp"
#include "utils/shell_words.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using utils::OlvexError;

using utils::blank;

// What the launch reads of its state, copied at its start.
struct LaunchInputs {
  std::uint64_t id = 0;
  std::string java_path;
  launcher_config::GameConfig config;
  instance::Instance instance;
};

utils::Result<LaunchInputs, OlvexError> take_launch(ManagedLaunchingQueue& queue) {
  auto locked = queue.lock();
  if (!locked) return utils::fail(OlvexError(locked.error()));
  if ((*locked)->empty()) return utils::fail(OlvexError(LaunchError::LaunchingStateNotFound));
  LaunchingState& last = (*locked)->back();
  last.current_step = kStepStartingGame;
  return LaunchInputs{.id = last.id,
                      .java_path = last.selected_java.exec_path,
                      .config = last.game_config,
                      .instance = last.selected_instance};
}

// The program's argument vector: the wrapper's words and then Java, or Java alone.
utils::Result<std::vector<std::string>, OlvexError> program_words(const std::string& wrapper,
                                                                  const std::string& java_path) {
  if (blank(wrapper)) return std::vector<std::string>{java_path};
  auto words = utils::split_shell_words(wrapper, /*comments=*/true);
  if (!words || words->empty()) return utils::fail(OlvexError(std::string("Invalid command line")));
  words->push_back(java_path);
  return std::move(*words);
}

std::string joined(const std::vector<std::string>& entries, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(entries[i]);
  }
  return out;
}

utils::Result<void, OlvexError> record_started(ManagedLaunchingQueue& queue, std::uint64_t id, std::uint32_t pid,
                                               const std::string& command) {
  auto locked = queue.lock();
  if (!locked) return utils::fail(OlvexError(locked.error()));
  LaunchingState* entry = find_launching_state(**locked, id);
  if (entry == nullptr) return utils::fail(OlvexError(LaunchError::LaunchingStateNotFound));
  entry->pid = pid;
  entry->full_command = command;
  return utils::ok;
}

// A new file, open for reading and writing; an existing one is an error.
utils::Result<std::shared_ptr<GameLogFile>, OlvexError> create_game_log(const shell::AppHandle& app,
                                                                        std::uint64_t id) {
  OLVEX_TRY(const fs::path path, game_log_file_path(app, id));
  if (auto made = utils::create_dir_all(path.parent_path()); !made) return utils::fail(OlvexError(made.error().to_string()));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return utils::fail(OlvexError(utils::IoError::last_os_error().to_string()));
  return std::make_shared<GameLogFile>(fd);
}

std::optional<std::string> playtime_name(const shell::AppHandle& app, const std::string& instance_id) {
  auto locked = app.state<instance::ManagedInstanceMap>().lock();
  if (!locked) return std::nullopt;
  auto found = (*locked)->find(instance_id);
  if (found == (*locked)->end()) return std::nullopt;
  return instance_display_name(found->second);
}

runtime::JoinHandle<void> start_reader(const shell::AppHandle& app, int fd, ReaderShared shared) {
  auto body = [](int pipe, ReaderShared held) -> boost::asio::awaitable<void> {
    auto job = [pipe, held] { game_output_reader(pipe, held); };
    (void)co_await runtime::spawn_blocking(std::move(job));
  };
  return app.runtime().spawn(body(fd, std::move(shared)));
}

void start_title_loop(const shell::AppHandle& app, pid_t pid, std::string title, std::shared_ptr<TitleStop> stop) {
  auto body = [](pid_t game, std::string text, std::shared_ptr<TitleStop> held) -> boost::asio::awaitable<void> {
    auto job = [game, text = std::move(text), held] { game_window_title_loop(game, text, *held); };
    (void)co_await runtime::spawn_blocking(std::move(job));
  };
  (void)app.runtime().spawn(body(pid, std::move(title), std::move(stop)));
}

void log_readiness(const utils::Result<ReadinessSignal::Outcome, runtime::TimedOut>& outcome) {
  if (!outcome) {
    OLVEX_LOG_WARN(kLaunchLogTarget, "Game did not print a readiness marker within {}s; assuming it started.",
                   kReadinessWait.count());
  } else if (*outcome == ReadinessSignal::Outcome::Disconnected) {
    OLVEX_LOG_WARN(kLaunchLogTarget, "Game process ended before reporting readiness.");
  }
}

// From the recorded start to the watcher: the pid and command in the launching state, the game
// log, its window, the play-time task, the output readers and the title loop; then the watcher
// takes the game over from `unwatched`. Answers what the launch waits on for readiness; a
// failure leaves `unwatched` armed.
utils::Result<std::shared_ptr<ReadinessSignal>, OlvexError> watch_started_game(
    shell::AppHandle& app, const LaunchInputs& launch, std::uint32_t pid, const std::string& shown,
    UnwatchedGame& unwatched, const std::shared_ptr<platform::GameProcess>& process) {
  if (auto recorded = record_started(app.state<ManagedLaunchingQueue>(), launch.id, pid, shown); !recorded) {
    return utils::fail(std::move(recorded).error());
  }
  start_presence_at_launch(app);

  auto log = create_game_log(app, launch.id);
  if (!log) return utils::fail(std::move(log).error());

  const std::string label = game_log_label(launch.id);
  std::optional<std::string> log_window;
  if (launch.config.display_game_log && shell::create_game_window(app, label, "game_log")) log_window = label;

  auto ready_flag = std::make_shared<std::atomic<bool>>(false);
  auto ready_time = std::make_shared<ReadyTime>();
  auto title_stop = std::make_shared<TitleStop>();
  auto readiness = std::make_shared<ReadinessSignal>(2);
  PlaytimeRun playtime = start_playtime_task(app, launch.instance.id, playtime_name(app, launch.instance.id), ready_time);

  ReaderShared shared{.app = app,
                      .label = label,
                      .display_game_log = launch.config.display_game_log,
                      .log = *log,
                      .ready_flag = ready_flag,
                      .ready_time = ready_time,
                      .readiness = readiness,
                      .clock = &launch_clock(app)};
  std::vector<runtime::JoinHandle<void>> readers;
  readers.push_back(start_reader(app, process->take_stdout(), shared));
  readers.push_back(start_reader(app, process->take_stderr(), shared));
  start_title_loop(app, process->pid(), launch.config.game_window.custom_title, title_stop);

  WatchedGame watched{.app = app,
                      .process = process,
                      .launching_id = launch.id,
                      .log = *log,
                      .visibility = launch.config.launcher_visibility,
                      .post_exit_command = launch.config.advanced.custom_commands.post_exit_command,
                      .ready_flag = ready_flag,
                      .title_stop = title_stop,
                      .signal_completion = std::move(playtime.signal_completion),
                      .playtime = std::move(playtime.task),
                      .start_presence_after_exit = [app] { start_presence_after_exit(app); },
                      .readers = std::move(readers),
                      .game_log_window = log_window};
  (void)app.runtime().spawn(game_process_watcher(std::move(watched)));
  unwatched.hand_over();
  return readiness;
}

}  // namespace

boost::asio::awaitable<utils::Result<void, OlvexError>> launch_game(shell::AppHandle app,
                                                                  std::optional<std::string> quick_play_singleplayer,
                                                                  std::optional<std::string> quick_play_multiplayer) {
  auto& queue = app.state<ManagedLaunchingQueue>();
  auto taken = take_launch(queue);
  if (!taken) co_return utils::fail(std::move(taken).error());
  const LaunchInputs launch = std::move(*taken);
  const auto& commands = launch.config.advanced.custom_commands;

  using Kind = instance::InstanceSubdirType;
  const Kind root_kind[] = {Kind::Root};
  auto dirs = instance::get_instance_subdir_paths(app, launch.instance, root_kind);
  if (!dirs || dirs->empty()) co_return utils::fail(OlvexError(instance::InstanceError::InstanceNotFoundById));
  const fs::path game_dir = dirs->front();

  auto generating = launch_command_generator(app, std::move(quick_play_singleplayer), std::move(quick_play_multiplayer));
  auto generated = co_await std::move(generating);
  if (!generated) co_return utils::fail(std::move(generated).error());
  const CommandLine line = std::move(*generated);

  auto words = program_words(commands.wrapper_launcher, launch.java_path);
  if (!words) co_return utils::fail(std::move(words).error());

  const std::string_view separator = platform::current_profile().classpath_separator;
  const std::string shown = display_command(launch.java_path, line.arguments, line.classpath, separator);
  std::FILE* console = shell::bridge::console_stream(app.try_state<shell::bridge::LaunchMode>());
  std::fprintf(console, "[Launch Command] %s\n", shown.c_str());
  std::fflush(console);

  if (!blank(commands.precall_command)) {
    auto run = [text = commands.precall_command] { return run_shell_command(text); };
    (void)co_await runtime::spawn_blocking(std::move(run));
  }

  platform::GameProcessSpec spec;
  spec.argv = std::move(*words);
  spec.argv.insert(spec.argv.end(), line.arguments.begin(), line.arguments.end());
  spec.working_dir = game_dir;
  spec.added_env = {{"CLASSPATH", joined(line.classpath, separator)}};
  spec.nice = nice_value(launch.config.performance.process_priority);
  auto start = [spec = std::move(spec)] { return platform::GameProcess::start(spec); };
  auto started = co_await runtime::run_blocking(std::move(start));
  if (!started) co_return utils::fail(OlvexError(started.error()));
  std::shared_ptr<platform::GameProcess> process = std::move(*started);
  const auto pid = static_cast<std::uint32_t>(process->pid());

  // Known to a cancel from the moment its pid is in the launching state.
  register_running_game(launch.id, instance_display_name(launch.instance), launch.instance.id, process);
  UnwatchedGame unwatched(launch.id, process);
  auto watching = watch_started_game(app, launch, pid, shown, unwatched, process);
  if (!watching) {
    co_await unwatched.end();
    co_return utils::fail(std::move(watching).error());
  }
  const std::shared_ptr<ReadinessSignal> readiness = std::move(*watching);

  auto waiting = runtime::with_timeout(readiness->wait(), kReadinessWait, launch_sleeper(app));
  auto outcome = co_await std::move(waiting);
  log_readiness(outcome);

  if (launch.config.launcher_visibility != launcher_config::LauncherVisibility::Always) {
    if (const auto main = app.get_window("main")) (void)main->hide();
  }
  co_return utils::ok;
}

utils::Result<void, OlvexError> cancel_launch_process(ManagedLaunchingQueue& queue) {
  auto locked = queue.lock();
  if (!locked) return utils::fail(OlvexError(locked.error()));
  if ((*locked)->empty() || (*locked)->back().pid == 0) return utils::ok;
  LaunchingState& last = (*locked)->back();
  last.current_step = kStepCancelled;
  // The watcher's game, still unreaped; a game that has been reaped has nothing left to end.
  const auto process = running_game_process(last.id);
  if (!process) return utils::ok;
  if (auto killed = process->kill_group(); !killed) return utils::fail(OlvexError(LaunchError::KillProcessFailed));
  return utils::ok;
}

}  // namespace olvex::launch
