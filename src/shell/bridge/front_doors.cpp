#include "shell/bridge/front_doors.hpp"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/signal_set.hpp>

#include "platform/environment.hpp"
#include "platform/message_box.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/bridge_descriptor.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/host_session.hpp"
#include "shell/bridge/line_io.hpp"
#include "shell/invoke.hpp"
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
    platform::RecordingMessageBox fallback;
    platform::MessageBox& box = io.message_box != nullptr ? *io.message_box : fallback;
    box.show(platform::MessageBoxRequest{"Initialization error", text, platform::MessageBoxIcon::error,
                                         platform::MessageBoxButtons::ok});
  } else {
    err_of(io) << text << "\n";
  }
}

}  // namespace

std::string usage_text() {
  return "Usage:\n"
         "  olvex                       run the launcher and its page bridge\n"
         "  olvex invoke [--with-background] <command> [<json payload>]\n"
         "                              run one command and print its answer as JSON\n"
         "                              (exit code 0 for a success answer, 1 for an error)\n"
         "  olvex host [--with-background | --no-background]\n"
         "                              run the launcher headless, one JSON request per line\n"
         "                              on standard input, answers and events on standard output\n";
}

utils::Result<CommandLine, std::string> parse_command_line(std::vector<std::string> args) {
  CommandLine out;
  out.payload = json::Value(json::Value::Object{});
  out.mode.args = args;
  if (args.size() < 2) return out;
  const std::string& first = args[1];
  if (first == "--help" || first == "-h" || first == "help") {
    out.help = true;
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

  // Anything else (a deep link handed over by the desktop) belongs to the launcher itself.
  return out;
}

int run_front_door(std::vector<std::string> args, const Launcher& launcher, FrontDoorIo io) {
  auto command = parse_command_line(std::move(args));
  if (!command) {
    err_of(io) << "olvex: " << command.error() << "\n\n" << usage_text();
    return kUsageExitCode;
  }
  if (command->help) {
    FdLineWriter(io.out_fd).write_line(usage_text());
    return 0;
  }
  // Answers go to whoever reads standard output; one who stopped reading must not kill the
  // launcher in the middle of its work.
  if (command->mode.door != FrontDoor::Desktop) ::signal(SIGPIPE, SIG_IGN);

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
  handle.run_on_main([handle, pending]() mutable {
    AppHandle h = handle;
    handle_invocation(h, std::move(pending->first), std::move(pending->second));
  });
  pending.reset();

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
  auto writer = std::make_shared<FdLineWriter>(io.out_fd);
  auto session = HostSession::create(handle, [writer](std::string_view line) { writer->write_line(line); });
  auto reader = std::make_shared<FdLineReader>(io.in_fd);

  struct ReaderState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto state = std::make_shared<ReaderState>();
  auto job = [reader, session, handle, state] {
    const auto end = reader->run([&](std::string_view line) { session->on_line(line); });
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
  {
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->done; });
  }
  session->unsubscribe();
  return code;
}

int run_desktop(App& app, const RunEventHandler& on_run_event, const FrontDoorIo& io) {
  AppHandle handle = app.handle();
  auto bridge = Bridge::start(handle.runtime(), host_for(handle));
  if (!bridge) {
    err_of(io) << "olvex: cannot start the page bridge: " << bridge.error() << "\n";
    return 1;
  }
  // Listening for the signals before anything is printed: whoever reads the address may ask
  // for the exit at once.
  std::optional<ExitSignals> signals;
  if (io.handle_signals) signals.emplace(handle);
  FdLineWriter out(io.out_fd);
  out.write_line("Olvex page bridge: " + (*bridge)->origin());

  std::optional<std::filesystem::path> descriptor;
  if (auto path = descriptor_path(env_of(io), handle.paths()); !path) {
    err_of(io) << "olvex: no folder for the bridge descriptor: " << path.error() << "\n";
  } else if (auto written = write_descriptor(*path, descriptor_text(**bridge, static_cast<long>(::getpid())));
             !written) {
    err_of(io) << "olvex: cannot write the bridge descriptor: " << written.error() << "\n";
  } else {
    descriptor = *path;
    out.write_line("Bridge address and secret (readable only by you): " + path->string());
  }
  if (auto main_page = (*bridge)->page_url("main")) {
    out.write_line("Main window, to open once in a browser: " + *main_page);
  }

  const int code = app.run(on_run_event);
  signals.reset();

  (*bridge)->stop();
  if (descriptor) remove_descriptor(*descriptor);
  return code;
}

}  // namespace olvex::shell::bridge
