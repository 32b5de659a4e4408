/*
 * Replaces a stored selection of the older form with the id of the instance it names. The lookup
 * only searches the map; the caller around it holds the configuration lock from reading the old
 * value until the save.
 */
#include "instance/helpers/selected_instance.hpp"

#include "instance/models/instance_config.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers {

const Instance* migrate_selected_instance_id(const InstanceMap& instances, std::string_view stored) {
  if (stored.size() == 36 && is_valid_instance_id(stored)) return nullptr;
  // Only the first colon separates, so "main:My:Pack" means directory "main" and instance
  // "My:Pack".
  const auto colon = stored.find(':');
  if (colon == std::string_view::npos) return nullptr;
  const std::string_view dir_name = stored.substr(0, colon);
  const std::string_view instance_name = stored.substr(colon + 1);
  for (const auto& [id, instance] : instances) {
    if (instance.game_dir == dir_name && instance.name == instance_name) return &instance;
  }
  return nullptr;
}

void ensure_selected_instance(const shell::AppHandle& app, const InstanceMap& instances) {
  auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!config) return;
  // This refers into the configuration that the update below changes, so it is read only before
  // that point.
  const std::string& stored = (*config)->states.shared.selected_instance_id;
  if (stored.empty() || instances.contains(stored)) return;
  const Instance* named = migrate_selected_instance_id(instances, stored);
  if (named == nullptr) return;
  const std::string value = launcher_config::json_string_text(named->id);
  // A failed update returns before the save, so the file is written only after a change was
  // accepted.
  if (!launcher_config::update_launcher_config_partial(**config, app, launcher_config::kSelectedInstanceIdPath, value)) {
    return;
  }
  (void)launcher_config::save_launcher_config(app, **config);
}

}  // namespace olvex::instance::helpers
