#pragma once
// Work that `olvex invoke` waits for before it hands its one command over: what a page of a
// started launcher would find done by then. Set-up registers it as managed state; without it the
// command goes at once.

#include <functional>

namespace olvex::shell {

struct InvokePreparation {
  // Calls `then` (on any thread) once the work is done; the command is handed over from there.
  std::function<void(std::function<void()> then)> run;
};

}  // namespace olvex::shell
