#pragma once
// How the launcher was started: which front door, and whether the background tasks run. The
// front door registers it as managed state before set-up runs, so set-up reads it there:
//
//   const auto* mode = app.try_state<shell::bridge::LaunchMode>();
//   if (mode == nullptr || mode->background_tasks) start_background_tasks(app);

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Where the launcher's own console lines go: standard output, or standard error when standard
// output carries the answers (`olvex invoke`, `olvex host`). `mode` may be null (no front door
// registered one: the desktop launcher).
inline std::FILE* console_stream(const LaunchMode* mode) {
  return mode != nullptr && mode->door != FrontDoor::Desktop ? stderr : stdout;
}

}  // namespace olvex::shell::bridge
