#pragma once
// How the launcher was started: which front door, and whether the background tasks run. The
// front door registers it as managed state before set-up runs, so set-up reads it there:
//
//   const auto* mode = app.try_state<shell::bridge::LaunchMode>();
//   if (mode == nullptr || mode->background_tasks) start_background_tasks(app);
//
// `olvex host` is the exception: set-up holds its background tasks (HeldBackgroundStart) and the
// front door starts them once its session listens to the application's events.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace olvex::shell {
class AppHandle;
}

namespace olvex::shell::bridge {

enum class FrontDoor : std::uint8_t {
  Desktop,  // `olvex`: the launcher with its bridge, until asked to exit
  Invoke,   // `olvex invoke <command> [<payload>]`: one command
  Host,     // `olvex host`: JSON lines on standard input and output
};

struct LaunchMode {
  FrontDoor door = FrontDoor::Desktop;
  bool background_tasks = true;
  // The process's arguments, the program path first.
  std::vector<std::string> args;
};

// The background tasks of `olvex host`, which writes every event to its output: its session
// subscribes only after the application is built, and an event of a task that ended before that
// would reach nobody. Set-up registers this as managed state in that mode instead of starting
// them; the front door calls it once, right after the session subscribed. The application comes
// as an argument: a handle kept inside its own managed state would keep it alive for ever.
struct HeldBackgroundStart {
  std::function<void(const AppHandle& app)> start;
};

// Where the launcher's own console lines go: standard output, or standard error when standard
// output carries the answers (`olvex invoke`, `olvex host`). `mode` may be null (no front door
// registered one: the desktop launcher).
inline std::FILE* console_stream(const LaunchMode* mode) {
  return mode != nullptr && mode->door != FrontDoor::Desktop ? stderr : stdout;
}

}  // namespace olvex::shell::bridge
