#include "instance/commands/instance_config_commands.hpp"

#include <memory>
#include <utility>

#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/models/instance_save_lock.hpp"
#include "launcher_config/key_path_names.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/api.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::commands {
namespace {

constexpr std::string_view kSpecPrefix = "spec_game_config.";

utils::OlvexError not_found_by_id() { return utils::OlvexError(olvex_message(InstanceError::InstanceNotFoundById)); }

utils::Result<bool, utils::OlvexError> parse_bool(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return utils::fail(utils::OlvexError(kNotTrueOrFalse));
}

// A JSON string literal's content, else the text as it came.
std::string string_or_text(std::string_view value) {
  auto parsed = json::parse(value);
  if (parsed && parsed->is_string()) return parsed->as_string();
  return std::string(value);
}

// Changes one record of the map in the instance's save turn and makes the same change to the
// record its file holds. The change runs with the map locked and must not take the map's lock
// itself; it is refused (nothing saved) when it fails on the map's record.
template <class Change>
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> change_and_save(shell::AppHandle app,
                                                                               std::string instance_id,
                                                                               Change& change) {
  // Looked up before the turn too: a turn is kept for every id it was taken for, and an id that
  // names no instance must not leave one behind.
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    if (!(*map)->contains(instance_id)) co_return utils::fail(not_found_by_id());
  }
  const InstanceSaveTurn turn = co_await lock_instance_save(instance_id);
  Instance known;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    auto found = (*map)->find(instance_id);
    if (found == (*map)->end()) co_return utils::fail(not_found_by_id());
    auto changed = change(found->second);
    if (!changed) co_return utils::fail(std::move(changed).error());
    known = found->second;
  }
  // It read on the map's record, so it reads on the file's; a refusal there would change nothing.
  // A file that is missing or does not read gets the map's record.
  InstanceChange on_file = [&change](Instance& record) { (void)change(record); };
  auto saved = co_await modify_instance_config(turn, std::move(known), std::move(on_file), UnreadConfig::UseKnown);
  if (!saved) co_return utils::fail(utils::OlvexError(saved.error().to_string()));
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) co_return utils::fail(utils::OlvexError(map.error()));
  if (auto found = (*map)->find(instance_id); found != (*map)->end()) found->second = std::move(*saved);
  co_return utils::ok;
}

}  // namespace

utils::Result<void, utils::OlvexError> apply_instance_setting(Instance& instance, std::string_view key_path,
                                                              std::string_view value,
                                                              const launcher_config::GameConfig& global) {
  if (key_path == "starred") {
    OLVEX_TRY(const bool starred, parse_bool(value));
    instance.starred = starred;
    return utils::ok;
  }
  if (key_path == "icon_src") {
    instance.icon_src = string_or_text(value);
    return utils::ok;
  }
  if (key_path == "description") {
    instance.description = string_or_text(value);
    return utils::ok;
  }
  if (key_path == "use_spec_game_config") {
    OLVEX_TRY(const bool use, parse_bool(value));
    instance.use_spec_game_config = use;
    if (use && !instance.spec_game_config) instance.spec_game_config = global;
    return utils::ok;
  }
  if (key_path.starts_with(kSpecPrefix)) {
    // Without own settings there is nothing to change, and that is no error.
    if (!instance.spec_game_config) return utils::ok;
    auto updated = launcher_config::partial_update_game_config(*instance.spec_game_config,
                                                               key_path.substr(kSpecPrefix.size()), value);
    if (!updated) return utils::fail(utils::OlvexError(updated.error()));
    return utils::ok;
  }
  return utils::fail(utils::OlvexError(utils::PartialError::NotFound));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_instance_config(shell::AppHandle app,
                                                                                      std::string instance_id,
                                                                                      std::string key_path,
                                                                                      std::string value) {
  const std::string snake = launcher_config::camel_to_snake_path(key_path);
  // Copied before the map is locked: the map's lock is taken before the configuration's, never
  // inside it, and the copy is only needed by a switch to own settings.
  launcher_config::GameConfig global;
  if (snake == "use_spec_game_config") global = launcher_config::get_global_game_config(app);
  // Named before the await: g++ 12 destroys a lambda temporary of a co_await expression twice.
  auto change = [&](Instance& instance) { return apply_instance_setting(instance, snake, value, global); };
  co_return co_await change_and_save(app, std::move(instance_id), change);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> restore_instance_game_config(shell::AppHandle app,
                                                                                            std::string instance_id) {
  const launcher_config::GameConfig global = launcher_config::get_global_game_config(app);
  auto change = [&](Instance& instance) -> utils::Result<void, utils::OlvexError> {
    instance.spec_game_config = global;
    return utils::ok;
  };
  co_return co_await change_and_save(app, std::move(instance_id), change);
}

utils::Result<launcher_config::GameConfig, utils::OlvexError> retrieve_instance_game_config(
    const shell::AppHandle& app, std::string_view instance_id) {
  auto map = app.state<ManagedInstanceMap>().lock();
  if (!map) return utils::fail(utils::OlvexError(map.error()));
  auto found = (*map)->find(std::string(instance_id));
  if (found == (*map)->end()) return utils::fail(not_found_by_id());
  const Instance& instance = found->second;
  const launcher_config::GameConfig global = launcher_config::get_global_game_config(app);
  return launcher_config::effective_game_config(global, instance.use_spec_game_config, instance.spec_game_config,
                                                instance.isolation_locked);
}

utils::Result<std::filesystem::path, utils::OlvexError> retrieve_instance_subdir_path(const shell::AppHandle& app,
                                                                                      std::string_view instance_id,
                                                                                      InstanceSubdirType kind) {
  auto path = get_instance_subdir_path_by_id(app, instance_id, kind);
  if (!path) return utils::fail(not_found_by_id());
  return std::move(*path);
}

}  // namespace olvex::instance::commands
