/*
 * Thin adapters that convert arguments and forward to the task, launcher configuration and text
 * helpers; just the optional-files selection has logic of its own.
 */
#include "instance/modpack_update/plan/command_utils.hpp"

#include "launcher_config/managed_config.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/full_lowercase.hpp"

namespace olvex::instance::modpack_update {

void register_instance_task_group(tasks::TaskMonitor& monitor, std::string_view instance_id, const std::string& group,
                                  const std::vector<tasks::SharedTaskHandle>& handles) {
  tasks::register_task_group(monitor, group, handles, std::string(instance_id));
}

std::string lowercase_path_key(std::string_view path) { return utils::full_lowercase(path); }

// Walks the files rather than the chosen keys, which fixes the order and drops unknown keys: files
// a, b with chosen {b, x} select [b].
OptionalFilesState optional_files_state(const std::set<std::string>& chosen, const std::vector<OptionalFile>& files) {
  OptionalFilesState state;
  state.known = files;
  for (const OptionalFile& file : files) {
    if (chosen.contains(file.key)) state.selected.push_back(file.key);
  }
  // Set even when nothing was selected, so an empty choice reads as "none wanted" and not as "no
  // selection sent".
  state.given = true;
  return state;
}

launcher_config::GameConfig effective_game_config(const shell::AppHandle& app, const Instance& instance) {
  return launcher_config::effective_game_config(launcher_config::get_global_game_config(app),
                                                instance.use_spec_game_config, instance.spec_game_config,
                                                instance.isolation_locked);
}

std::string instance_error_to_string(InstanceError error) { return std::string(code_text(error)); }

}  // namespace olvex::instance::modpack_update
