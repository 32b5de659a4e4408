#pragma once
// Small operations the channel commands and the campus install share: registering a job's
// task handles as one group of an instance, indexing entries by path whatever their letter
// case, the optional-files part of an apply request, an instance's effective game settings and
// an instance error's text.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "launcher_config/game_config.hpp"

namespace olvex::shell {
class AppHandle;
}
namespace olvex::tasks {
class TaskMonitor;
class TaskHandleCell;
using SharedTaskHandle = std::shared_ptr<TaskHandleCell>;
}

namespace olvex::instance::modpack_update {

// The monitor records the handles under `group` and keeps the instance id with the group, by
// which the launch side knows an unfinished update of the instance.
void register_instance_task_group(tasks::TaskMonitor& monitor, std::string_view instance_id, const std::string& group,
                                  const std::vector<tasks::SharedTaskHandle>& handles);

// The key of a path in a case-blind index: the full Unicode lower-case mapping.
std::string lowercase_path_key(std::string_view path);

// Entry by lower-cased `path`; of two paths that differ only in letter case the later entry
// is kept.
template <class Entry>
std::map<std::string, Entry> index_files_by_lowercase_path(const std::vector<Entry>& entries) {
  std::map<std::string, Entry> index;
  for (const Entry& entry : entries) index.insert_or_assign(lowercase_path_key(entry.path), entry);
  return index;
}

// The optional-files part of an apply request.
struct OptionalFilesState {
  std::vector<OptionalFile> known;
  std::vector<std::string> selected;
  // The request carries a selection (else the apply keeps the recorded one).
  bool given = false;
  friend bool operator==(const OptionalFilesState&, const OptionalFilesState&) = default;
};

// Every file as known; the keys of the files whose key was chosen, in the files' order (chosen
// keys that name no file are dropped).
OptionalFilesState optional_files_state(const std::set<std::string>& chosen, const std::vector<OptionalFile>& files);

// The instance's own settings when it uses them and has them, else the global ones; version
// isolation always on for an instance whose isolation is locked.
launcher_config::GameConfig effective_game_config(const shell::AppHandle& app, const Instance& instance);

// "MODPACK_UPDATE_BUSY", ...
std::string instance_error_to_string(InstanceError error);

}  // namespace olvex::instance::modpack_update
