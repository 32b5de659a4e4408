#pragma once
// Work that `olvex invoke` waits for before it hands its one command over: what a page of a
// started launcher would find done by then. Set-up registers it as managed state; without it the
// command goes at once.

#include <functional>

namespace olvex::shell {

class AppHandle;

struct InvokePreparation {
  // Calls `then` (on any thread) once the work is done; the command is handed over from there.
  // The application comes as an argument: a handle kept inside its own managed state would
  // keep it alive for ever.
  std::function<void(const AppHandle& app, std::function<void()> then)> run;
};

}  // namespace olvex::shell
