#pragma once
// What every child the launcher starts with posix_spawn shares: the argument vector in the form
// exec wants, standard input from /dev/null, and a clean signal state (the runtime's threads
// block signals and may ignore SIGPIPE; a child must not inherit that).

#include <spawn.h>

#include <string>
#include <vector>

namespace olvex::platform {

class SpawnSetup {
 public:
  // `own_group`: the child leads a process group of its own, so that a kill reaches what it starts.
  explicit SpawnSetup(bool own_group);
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup();

  // The child leads a session of its own instead (and so a group): it outlives the launcher
  // and whatever signal reaches the launcher's group or terminal.
  void start_own_session();

  posix_spawn_file_actions_t* actions() { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Pointers into `argv`, ended by a null pointer; valid while `argv` is.
std::vector<char*> exec_arguments(const std::vector<std::string>& argv);

// The text of an errno value.
std::string system_text(int code);

}  // namespace olvex::platform
