#include "shell/bridge/front_doors.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/signal_set.hpp>

#include "platform/app_paths.hpp"
#include "platform/environment.hpp"
#include "platform/message_box.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/bridge_descriptor.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/data_folder_lock.hpp"
#include "shell/bridge/forward_call.hpp"
#include "shell/bridge/host_session.hpp"
#include "shell/bridge/line_io.hpp"
#include "shell/app_context.hpp"
#include "shell/deep_link.hpp"
#include "shell/invoke.hpp"
#include "shell/invoke_preparation.hpp"
#include "shell/single_instance.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::shell::bridge {
namespace {

std::ostream& err_of(const FrontDoorIo& io) { return io.err != nullptr ? *io.err : std::cerr; }

const platform::Environment& env_of(const FrontDoorIo& io) {
  return io.env != nullptr ? *io.env : platform::process_environment();
}

// Turns SIGINT and SIGTERM into exit requests for as long as it lives. A second signal asks
// again, so a launcher whose first request was held for its clean-up can still be hurried.
class ExitSignals {
 public:
  explicit ExitSignals(const AppHandle& app)
      : state_(std::make_shared<State>(app)) {
    arm(state_);
  }
  ~ExitSignals() {
    boost::system::error_code ignored;
    state_->signals.cancel(ignored);
  }
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  struct State {
    explicit State(const AppHandle& handle)
        : app(handle), signals(handle.runtime().executor(), SIGINT, SIGTERM) {}
    AppHandle app;
    boost::asio::signal_set signals;
  };
  static void arm(const std::shared_ptr<State>& state) {
    state->signals.async_wait([state](const boost::system::error_code& ec, int) {
      if (ec) return;
      state->app.request_exit();
      arm(state);
    });
  }
  std::shared_ptr<State> state_;
};

void report_build_failure(const std::string& message, FrontDoor door, const FrontDoorIo& io) {
  const bool logged_to_file = utils::logging::Logger::global().configured();
  OLVEX_LOG_ERROR("app_lib", "Failed to build the application: {}", message);
  // Before logging is set up the log line itself went to standard error.
  if (logged_to_file) err_of(io) << "Failed to build the application: " << message << "\n";
  const std::string text = "Cannot initialize OLVEX due to an error:\n" + message;
  if (door == FrontDoor::Desktop) {
    // The box reaches the desktop's notifications too, with the launcher's name and icon.
    platform::DesktopMessageBox fallback(&env_of(io), std::string(platform::kAppIdentifier),
                                         platform::AppPaths::for_process().icon_file());
    platform::MessageBox& box = io.message_box != nullptr ? *io.message_box : fallback;
    box.show(platform::MessageBoxRequest{"Initialization error", text, platform::MessageBoxIcon::error,
                                         platform::MessageBoxButtons::ok});
  } else {
    err_of(io) << text << "\n";
  }
}

// How long a launcher that holds the data folder may take to be reachable (its bridge
// written, its launch listener open) before the one beside it gives up.
constexpr auto kOwnerStartLimit = std::chrono::seconds(15);
constexpr auto kOwnerPoll = std::chrono::milliseconds(50);

std::string program_of(FrontDoor door) {
  switch (door) {
    case FrontDoor::Invoke:
      return "olvex invoke";
    case FrontDoor::Host:
      return "olvex host";
    case FrontDoor::Desktop:
      break;
  }
  return "olvex";
}

// What became of the call sent to the owner: an exit code, or nothing when it is worth
// trying again (the owner is not reachable yet).
std::optional<int> forward_to_owner(const platform::AppPaths& paths, const FolderOwner& owner,
                                    const CommandLine& command, const FrontDoorIo& io, std::string& reason) {
  auto path = descriptor_path(env_of(io), paths);
  if (!path) {
    reason = "no folder for the bridge descriptor: " + path.error();
    return std::nullopt;
  }
  auto bridge = read_descriptor(*path);
  if (!bridge) {
    reason = bridge.error();
    return std::nullopt;
  }
  // A descriptor left by a launcher that was killed names a bridge nobody runs.
  if (!owner.pid || bridge->pid != *owner.pid) {
    reason = path->string() + " is not the running launcher's";
    return std::nullopt;
  }
  auto answer = forward_call(*bridge, command.command, command.payload);
  if (!answer) {
    if (answer.error().kind == ForwardFailure::NotSent) {
      reason = answer.error().message;
      return std::nullopt;
    }
    err_of(io) << "olvex invoke: the launcher ended before `" << command.command
               << "` answered: " << answer.error().message << "\n";
    return 1;
  }
  FdLineWriter(io.out_fd).write_line(answer->value_text);
  return answer->ok ? 0 : 1;
}

// Takes the data folder for this run, or does what the front door does beside its owner
// and answers the exit code.
std::variant<DataFolderLock::Taken, int> own_data_folder(const platform::AppPaths& paths, const CommandLine& command,
                                                         const FrontDoorIo& io) {
  const FrontDoor door = command.mode.door;
  auto folder = paths.app_data_dir();
  // Set-up reports a folder it cannot determine.
  if (!folder) return DataFolderLock::Taken{};
  auto deadline = std::chrono::steady_clock::now() + kOwnerStartLimit;
  std::string reason;
  bool told_waiting = false;
  for (;;) {
    auto taken = DataFolderLock::try_take(*folder, door);
    if (!taken) {
      // A folder that cannot be made is set-up's failure to report, with its own words.
      err_of(io) << program_of(door) << ": running without the data folder's lock: " << taken.error() << "\n";
      return DataFolderLock::Taken{};
    }
    if (auto* lock = std::get_if<DataFolderLock::Taken>(&*taken)) return std::move(*lock);
    const FolderOwner owner = std::get<FolderOwner>(*taken);
    const std::string in_use =
        "the data folder " + folder->string() + " is in use by another Olvex process (" + describe_owner(owner) + ")";

    if (door == FrontDoor::Host) {
      err_of(io) << "olvex host: " << in_use
                 << "; only one launcher may use it at a time (`olvex invoke` sends commands to it)\n";
      return 1;
    }
    if (owner.door == FrontDoor::Invoke) {
      // One command that ends soon: this run takes its turn after it.
      if (!told_waiting) err_of(io) << program_of(door) << ": waiting for " << in_use << "\n";
      told_waiting = true;
      deadline = std::chrono::steady_clock::now() + kOwnerStartLimit;
    } else if (door == FrontDoor::Invoke) {
      if (owner.door) {
        if (auto code = forward_to_owner(paths, owner, command, io, reason)) return *code;
      } else {
        reason = "it has not said who it is yet";
      }
    } else if (owner.door == FrontDoor::Host && !command.deep_link) {
      err_of(io) << "olvex: " << in_use << ", which takes no launches\n";
      return 1;
    } else {
      // A launcher, or a host for the deep link alone.
      auto socket = single_instance_socket_path(env_of(io), paths.identifier());
      if (!socket) {
        reason = socket.error();
      } else {
        std::error_code ec;
        auto handed = hand_over_launch(*socket, LaunchRequest{command.mode.args, std::filesystem::current_path(ec).string()});
        if (handed && *handed == Handover::Delivered) return 0;
        reason = handed ? std::string("it takes no launches yet") : handed.error();
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      err_of(io) << program_of(door) << ": " << in_use << ", and it cannot be reached: " << reason << "\n";
      return 1;
    }
    std::this_thread::sleep_for(kOwnerPoll);
  }
}

// The bridge of a launcher that owns the data folder, and its descriptor for the user's tools
// (and for `olvex invoke` beside it).
class PublishedBridge {
 public:
  PublishedBridge(AppHandle& handle, const FrontDoorIo& io, std::string_view program) {
    // The pages are the context's, which took the embedded table over at start.
    BridgeOptions options;
    options.pages = handle.context().pages;
    auto bridge = Bridge::start(handle.runtime(), host_for(handle), std::move(options));
    if (!bridge) {
      error_ = "cannot start the page bridge: " + bridge.error();
      return;
    }
    bridge_ = std::move(bridge).value();
    if (auto path = descriptor_path(env_of(io), handle.paths()); !path) {
      err_of(io) << program << ": no folder for the bridge descriptor: " << path.error() << "\n";
    } else if (auto written = write_descriptor(*path, descriptor_text(*bridge_, static_cast<long>(::getpid())));
               !written) {
      err_of(io) << program << ": cannot write the bridge descriptor: " << written.error() << "\n";
    } else {
      descriptor_ = *path;
    }
  }
  ~PublishedBridge() { stop(); }
  PublishedBridge(const PublishedBridge&) = delete;
  PublishedBridge& operator=(const PublishedBridge&) = delete;

  Bridge* bridge() const noexcept { return bridge_.get(); }
  const std::optional<std::filesystem::path>& descriptor() const noexcept { return descriptor_; }
  const std::string& error() const noexcept { return error_; }

  void stop() {
    if (bridge_) bridge_->stop();
    if (descriptor_) remove_descriptor(*descriptor_);
    descriptor_.reset();
  }

 private:
  std::unique_ptr<Bridge> bridge_;
  std::optional<std::filesystem::path> descriptor_;
  std::string error_;
};

}  // namespace

std::string usage_text() {
  return "Usage:\n"
         "  olvex                       run the launcher and its page bridge\n"
         "  olvex <deep link>           the same, opening the link (handed to the launcher\n"
         "                              already running, when there is one)\n"
         "  olvex invoke [--with-background] <command> [<json payload>]\n"
         "                              run one command and print its answer as JSON\n"
         "                              (exit code 0 for a success answer, 1 for an error)\n"
         "  olvex host [--with-background | --no-background]\n"
         "                              run the launcher headless, one JSON request per line\n"
         "                              on standard input, answers and events on standard output\n"
         "  olvex --version             print the version\n"
         "  olvex --help                print this text\n"
         "Wrong usage exits with code 2.\n";
}

utils::Result<CommandLine, std::string> parse_command_line(std::vector<std::string> args,
                                                           const std::vector<std::string>& deep_link_schemes) {
  CommandLine out;
  out.payload = json::Value(json::Value::Object{});
  out.mode.args = args;
  if (args.size() < 2) return out;
  const std::string& first = args[1];
  if (first == "--help" || first == "-h" || first == "help") {
    if (args.size() > 2) return utils::fail("unexpected argument after " + first + ": " + args[2]);
    out.help = true;
    return out;
  }
  if (first == "--version") {
    if (args.size() > 2) return utils::fail("unexpected argument after --version: " + args[2]);
    out.version = true;
    return out;
  }

  if (first == "invoke") {
    out.mode.door = FrontDoor::Invoke;
    out.mode.background_tasks = false;
    std::vector<std::string> operands;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (operands.empty() && arg == "--with-background") {
        out.mode.background_tasks = true;
      } else if (operands.empty() && arg.starts_with("--")) {
        return utils::fail("unknown option for invoke: " + arg);
      } else {
        operands.push_back(arg);
      }
    }
    if (operands.empty()) return utils::fail(std::string("invoke needs a command name"));
    if (operands.size() > 2) return utils::fail(std::string("invoke takes a command name and at most one JSON payload"));
    out.command = operands[0];
    if (operands.size() == 2) {
      auto payload = json::parse(operands[1]);
      if (!payload) return utils::fail("the payload is not JSON: " + payload.error().to_string());
      out.payload = std::move(*payload);
    }
    return out;
  }

  if (first == "host") {
    out.mode.door = FrontDoor::Host;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--with-background") {
        out.mode.background_tasks = true;
      } else if (args[i] == "--no-background") {
        out.mode.background_tasks = false;
      } else {
        return utils::fail("unknown argument for host: " + args[i]);
      }
    }
    return out;
  }

  // A deep link handed over by the desktop belongs to the launcher itself; nothing else does.
  if (auto link = deep_link_of_launch(args, deep_link_schemes)) {
    out.deep_link = std::move(link);
    return out;
  }
  if (args.size() == 2) return utils::fail("unknown command or option: " + first);
  return utils::fail("unexpected arguments, starting with " + first);
}

int run_front_door(std::vector<std::string> args, const Launcher& launcher, FrontDoorIo io) {
  auto command = parse_command_line(std::move(args), launcher.deep_link_schemes);
  if (!command) {
    err_of(io) << "olvex: " << command.error() << "\n\n" << usage_text();
    return kUsageExitCode;
  }
  if (command->help) {
    std::string usage = usage_text();
    usage.pop_back();  // the writer ends the line
    FdLineWriter(io.out_fd).write_line(usage);
    return 0;
  }
  if (command->version) {
    FdLineWriter(io.out_fd).write_line("olvex " + launcher.version);
    return 0;
  }
  // Answers go to whoever reads standard output; one who stopped reading must not kill the
  // launcher in the middle of its work.
  if (command->mode.door != FrontDoor::Desktop) ::signal(SIGPIPE, SIG_IGN);

  // Held until the run has ended, exit clean-up and its last saves included.
  DataFolderLock::Taken lock;
  if (launcher.own_data_folder) {
    auto owned = own_data_folder(platform::AppPaths::for_process(), *command, io);
    if (auto* code = std::get_if<int>(&owned)) return *code;
    lock = std::get<DataFolderLock::Taken>(std::move(owned));
  }

  auto app = launcher.build(command->mode);
  if (!app) {
    if (app.error().handed_to_running_instance) return 0;
    report_build_failure(app.error().message, command->mode.door, io);
    return 1;
  }
  switch (command->mode.door) {
    case FrontDoor::Invoke:
      return run_invoke(*app, launcher.on_run_event, *command, io);
    case FrontDoor::Host:
      return run_host(*app, launcher.on_run_event, io);
    case FrontDoor::Desktop:
      break;
  }
  return run_desktop(*app, launcher.on_run_event, io);
}

int run_invoke(App& app, const RunEventHandler& on_run_event, const CommandLine& command, const FrontDoorIo& io) {
  struct Outcome {
    std::mutex mutex;
    std::optional<bool> ok;
  };
  auto outcome = std::make_shared<Outcome>();
  auto writer = std::make_shared<FdLineWriter>(io.out_fd);
  AppHandle handle = app.handle();

  Invocation call;
  call.command = command.command;
  call.payload = command.payload;
  call.window_label = "main";
  call.access = AccessData{CallerKind::CommandLine, ""};
  auto pending = std::make_shared<std::pair<Invocation, Responder>>(
      std::move(call), Responder([handle, outcome, writer](InvokeAnswer answer) {
        // Printed as soon as it comes: the exit that follows may take its time to clean up.
        writer->write_line(json::to_compact_string(answer.value));
        {
          std::lock_guard lock(outcome->mutex);
          outcome->ok = answer.ok;
        }
        handle.request_exit(answer.ok ? 0 : 1);
      }));
  auto hand_over = [handle, pending]() mutable {
    handle.run_on_main([handle, pending]() mutable {
      AppHandle h = handle;
      handle_invocation(h, std::move(pending->first), std::move(pending->second));
    });
  };
  pending.reset();
  if (const auto* preparation = handle.try_state<InvokePreparation>(); preparation != nullptr && preparation->run) {
    preparation->run(handle, std::move(hand_over));
  } else {
    hand_over();
  }

  app.run(on_run_event);
  std::lock_guard lock(outcome->mutex);
  if (!outcome->ok) {
    err_of(io) << "olvex invoke: the launcher ended before `" << command.command << "` answered\n";
    return 1;
  }
  return *outcome->ok ? 0 : 1;
}

int run_host(App& app, const RunEventHandler& on_run_event, const FrontDoorIo& io) {
  AppHandle handle = app.handle();
  // Standard output is the conversation's: the bridge is published through its descriptor
  // only, and a bridge that cannot start costs only the commands sent beside this launcher.
  PublishedBridge published(handle, io, "olvex host");
  if (published.bridge() == nullptr) err_of(io) << "olvex host: " << published.error() << "\n";
  // Events come in bursts from many threads (a group of thousands of downloads sends four a
  // file): they leave through one queue, a burst in one write.
  auto writer = std::make_shared<QueuedLineWriter>(io.out_fd);
  auto session = HostSession::create(handle, [writer](std::string_view line) { writer->write_line(line); });
  // Set-up left the background tasks to be started here, where every event they send already
  // reaches the session.
  if (auto* held = handle.try_state<HeldBackgroundStart>(); held != nullptr && held->start) {
    std::exchange(held->start, nullptr)(handle);
  }
  auto reader = std::make_shared<FdLineReader>(io.in_fd);

  struct ReaderState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto state = std::make_shared<ReaderState>();
  auto job = [reader, session, handle, state] {
    const auto end = reader->run([&](std::string_view line) { session->on_line(line); },
                                 [&] { session->on_line_too_long(); });
    if (end != FdLineReader::End::Stopped) session->end_of_input([handle] { handle.request_exit(); });
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
  };
  std::optional<ExitSignals> signals;
  if (io.handle_signals) signals.emplace(handle);
  if (!handle.runtime().blocking_pool().submit(runtime::detail::BlockingJob(std::move(job)))) {
    err_of(io) << "olvex host: cannot start reading standard input\n";
    return 1;
  }
  const int code = app.run(on_run_event);
  signals.reset();

  reader->stop();
  // A reader held back for the main thread would wait for good now that the loop has ended.
  session->stop_holding_back();
  {
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->done; });
  }
  session->unsubscribe();
  published.stop();
  // Every answer and event written before the launcher ends.
  writer->close();
  return code;
}

int run_desktop(App& app, const RunEventHandler& on_run_event, const FrontDoorIo& io) {
  AppHandle handle = app.handle();
  PublishedBridge published(handle, io, "olvex");
  if (published.bridge() == nullptr) {
    err_of(io) << "olvex: " << published.error() << "\n";
    return 1;
  }
  // Listening for the signals before anything is printed: whoever reads the address may ask
  // for the exit at once.
  std::optional<ExitSignals> signals;
  if (io.handle_signals) signals.emplace(handle);
  FdLineWriter out(io.out_fd);
  out.write_line("Olvex page bridge: " + published.bridge()->origin());
  if (published.descriptor()) {
    out.write_line("Bridge address and secret (readable only by you): " + published.descriptor()->string());
  }
  if (auto main_page = published.bridge()->page_url("main")) {
    out.write_line("Main window, to open once in a browser: " + *main_page);
  }

  const int code = app.run(on_run_event);
  signals.reset();
  published.stop();
  return code;
}

}  // namespace olvex::shell::bridge
