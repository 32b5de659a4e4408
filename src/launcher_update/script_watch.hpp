#pragma once
// The processes an installation of this run started: the update script that waits for the
// launcher to end (at most one: a later installation ends it before it starts its own) and the
// installer. Each is reaped as soon as it ends, so none stays behind as a zombie while the
// launcher runs on.

#include <memory>
#include <mutex>

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_update {

class ScriptWatch {
 public:
  ScriptWatch();

  // `pid` (a child of this process, leading a process group of its own) is reaped once it
  // ends; `waiting`: it is the script that waits for the launcher, which a later call of
  // end_waiting() ends.
  void watch(long pid, bool waiting);

  // Ends the waiting script, if one still runs: its whole group is killed (the script and the
  // pause it sleeps in) and the script reaped. It has touched nothing yet: it only acts once
  // the launcher has ended.
  void end_waiting();

  // Held by an installation from its staging to the watch of what it started, so that two at
  // once never leave two scripts waiting.
  std::mutex installing;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The application's watch, registered on first use.
ScriptWatch& script_watch(const shell::AppHandle& app);

}  // namespace olvex::launcher_update
