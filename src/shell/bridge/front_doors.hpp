#pragma once
// The three ways into the launcher, behind one entry that the executable's main calls:
//
//   olvex                                     the launcher: set-up, background tasks, the page
//                                             bridge, until asked to exit (SIGINT/SIGTERM too)
//   olvex invoke [--with-background] <command> [<json payload>]
//                                             one command through the pages' entry; the answer
//                                             as JSON on standard output; exit code 0 for a
//                                             success answer, 1 for an error answer
//   olvex host [--with-background | --no-background]
//                                             JSON lines on standard input and output
//                                             (host_session.hpp, wire.hpp); end of input asks
//                                             the launcher to exit
//
//   olvex --version | --help                  one line with the version, or the usage; exit 0
//   olvex <deep link>                         a single URL of a deep-link scheme: the launcher,
//                                             or handed to the one already running
//
// Wrong usage (any other argument) prints the usage on standard error and exits with 2
// before anything is read or written.
//
// One process owns the user's data folder at a time (data_folder_lock.hpp). Beside an owner,
// `olvex invoke` sends its command over the owner's bridge and prints its answer with the same
// exit codes; `olvex host` refuses to start (exit code 1); a second `olvex` hands its launch
// over to the running launcher, and beside `olvex host` only its deep link (the host emits it
// to its client; a launch without one is refused, exit code 1). Both owners, desktop and host, run the bridge and write its
// descriptor.
//
// The executable says how to make the launcher (plugins, set-up, dispatcher) in a Launcher;
// the front door adds nothing to it but the LaunchMode, registered as managed state before
// set-up runs. `olvex host` starts the background tasks that set-up held for it
// (HeldBackgroundStart) once its session has subscribed, so it writes every event they send.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class Environment;
class MessageBox;
}  // namespace olvex::platform

namespace olvex::shell::bridge {

struct Launcher {
  // Builds the application for the mode; set-up reads the mode from the managed state.
  std::function<utils::Result<App, BuildFailure>(const LaunchMode& mode)> build;
  // The launcher's handler of run events (the exit procedure); may be empty.
  RunEventHandler on_run_event;
  // What `olvex --version` prints after "olvex ".
  std::string version;
  // The single arguments that are deep links, not usage errors.
  std::vector<std::string> deep_link_schemes;
  // Whether the run takes the lock of the user's data folder first (the executable does;
  // in-process tests, which build no real launcher, do not).
  bool own_data_folder = false;
};

struct FrontDoorIo {
  int in_fd = 0;
  int out_fd = 1;
  std::ostream* err = nullptr;  // null: std::cerr
  const platform::Environment* env = nullptr;  // null: the process environment
  platform::MessageBox* message_box = nullptr;  // null: the platform's box
  // SIGINT and SIGTERM ask the launcher to exit (off for in-process tests).
  bool handle_signals = true;
};

struct CommandLine {
  LaunchMode mode;
  // The desktop door's deep link, normalised, when it was started with one.
  std::optional<std::string> deep_link;
  // Invoke only.
  std::string command;
  json::Value payload;
  bool help = false;
  bool version = false;
};

inline constexpr int kUsageExitCode = 2;

std::string usage_text();

// `args` holds the program path first. Fails with the text of the usage error.
utils::Result<CommandLine, std::string> parse_command_line(std::vector<std::string> args,
                                                           const std::vector<std::string>& deep_link_schemes);

// Parses, builds and runs; answers the process exit code.
int run_front_door(std::vector<std::string> args, const Launcher& launcher, FrontDoorIo io = {});

// The front doors on an application already built (what run_front_door does after building).
int run_invoke(App& app, const RunEventHandler& on_run_event, const CommandLine& command, const FrontDoorIo& io);
int run_host(App& app, const RunEventHandler& on_run_event, const FrontDoorIo& io);
int run_desktop(App& app, const RunEventHandler& on_run_event, const FrontDoorIo& io);

}  // namespace olvex::shell::bridge
