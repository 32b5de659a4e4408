#pragma once
// LaunchingState: one launch in progress, from the choice of its Java runtime on; every one
// lives in the launching queue, registered empty at set-up. Other parts of the launcher read
// the queue to learn whether an instance's game is being started or runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "launcher_config/game_config.hpp"
#include "launcher_config/java/java_info.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {
class TaskMonitor;
}

namespace olvex::launch {

// Values of `current_step`.
inline constexpr std::uint64_t kStepJavaChosen = 1;

// The player chosen for the launch joins the record with the accounts subsystem.
struct LaunchingState {
  // Unix time in whole seconds when the entry was made.
  std::uint64_t id = 0;
  std::uint64_t current_step = 0;
  launcher_config::java::JavaInfo selected_java;
  // As it was when the entry was made.
  instance::Instance selected_instance;
  // The settings in force for the instance.
  launcher_config::GameConfig game_config;
  instance::version::McClientInfo client_info;
  std::optional<std::string> auth_server_meta;
  std::string full_command;
  std::uint32_t pid = 0;
};

// New entries go at the end.
using LaunchingQueue = std::vector<LaunchingState>;
using ManagedLaunchingQueue = runtime::PoisonMutex<LaunchingQueue>;

// Appends the entry to the queue, which the caller holds locked, unless a modpack operation
// holds the instance's version folder or an unfinished "modpack-update?" group belongs to the
// instance: then "MODPACK_UPDATE_BUSY" and nothing is appended. Modpack operations take the
// folder first and look at the queue after, so with the queue held no operation can start
// unseen between the check and the append.
utils::Result<void, utils::OlvexError> admit_launching_state(LaunchingQueue& queue, tasks::TaskMonitor& monitor,
                                                             LaunchingState state);

}  // namespace olvex::launch
