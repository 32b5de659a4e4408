#pragma once
// Where a launch meets its play-time task and the community presence: started by launch_game,
// ended by the process watcher.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launch/helpers/process_monitor/game_run.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launch {

struct PlaytimeRun {
  // Tells the task the game has ended; the task then records the rest and finishes.
  std::function<void()> signal_completion;
  runtime::JoinHandle<void> task;
};

PlaytimeRun start_playtime_task(const shell::AppHandle& app, std::string instance_id,
                                std::optional<std::string> playtime_name, std::shared_ptr<ReadyTime> ready_time);
// One presence heartbeat each, not awaited.
void start_presence_at_launch(const shell::AppHandle& app);
void start_presence_after_exit(const shell::AppHandle& app);

}  // namespace olvex::launch
