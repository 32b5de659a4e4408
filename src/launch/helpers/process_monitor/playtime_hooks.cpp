/*
 * Spawns a game's background tasks on the app's runtime. For play time it creates the
 * CompletionSignal and shares it between the task and the returned callback, so the caller can end
 * the task without handling the signal itself.
 */
#include "launch/helpers/process_monitor/playtime_hooks.hpp"

#include <utility>

#include "runtime/runtime.hpp"

namespace olvex::launch {

PlaytimeRun start_playtime_task(const shell::AppHandle& app, std::string instance_id,
                                std::optional<std::string> playtime_name, std::shared_ptr<ReadyTime> ready_time) {
  auto done = std::make_shared<CompletionSignal>();
  PlaytimeRun run;
  // The captured pointer keeps the signal alive even when the task has already finished.
  run.signal_completion = [done] { done->signal(); };
  run.task = app.runtime().spawn(
      game_exit_playtime_task(app, std::move(instance_id), std::move(playtime_name), done, std::move(ready_time)));
  return run;
}

void start_presence_at_launch(const shell::AppHandle& app) { (void)app.runtime().spawn(send_presence_at_launch(app)); }

void start_presence_after_exit(const shell::AppHandle& app) {
  (void)app.runtime().spawn(send_presence_after_exit(app));
}

}  // namespace olvex::launch
