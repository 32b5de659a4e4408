#include "instance/commands/instance_file_commands.hpp"

#include "instance/commands/instance_resource_copy.hpp"
#include "instance/commands/instance_shortcut.hpp"
#include "instance/helpers/paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance {
OLVEX_COMMAND_ARG_TYPE(InstanceSubdirType, "InstanceSubdirType")
}

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

TargetFolderLookup target_folders(const shell::AppHandle& app, InstanceSubdirType kind) {
  return [app, kind](std::string_view id) { return get_instance_subdir_path_by_id(app, id, kind); };
}

ManagedInstanceMap* instance_map(const shell::AppHandle& app) { return app.try_state<ManagedInstanceMap>(); }

// Both read a file the page names, of any size: on the blocking pool, so that no later request
// waits for them.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> copy_resource_to_instances_command(
    shell::CommandContext& ctx, std::string source, std::vector<std::string> target_ids, InstanceSubdirType kind,
    bool decompress) {
  auto job = [source = fs::path(source), target_ids = std::move(target_ids), folders = target_folders(ctx.app, kind),
              decompress]() -> utils::Result<void, utils::OlvexError> {
    auto copied = copy_resource_to_instances(source, target_ids, folders, decompress);
    if (!copied) return utils::fail(copied.error());
    return utils::ok;
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_custom_instance_icon_command(
    shell::CommandContext& ctx, std::string instance_id, std::string source) {
  ManagedInstanceMap* instances = instance_map(ctx.app);
  if (instances == nullptr) co_return utils::fail(InstanceError::InstanceNotFoundById);
  auto job = [instances, instance_id = std::move(instance_id), source = fs::path(source)] {
    return add_custom_instance_icon(*instances, instance_id, source);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

// Decodes and resizes the instance's picture, which may be any file put there: on the blocking
// pool too.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> create_launch_desktop_shortcut_command(
    shell::CommandContext& ctx, std::string instance_id, std::string icon_src) {
  ManagedInstanceMap* instances = instance_map(ctx.app);
  if (instances == nullptr) co_return utils::fail(InstanceError::InstanceNotFoundById);
  // The handle keeps the application, whose folders the shortcut's system points into, alive.
  auto job = [app = ctx.app, instances, instance_id = std::move(instance_id), icon_src = std::move(icon_src)] {
    return create_launch_desktop_shortcut(*instances, instance_id, icon_src, shortcut_system(app));
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace

void register_instance_file_commands(shell::CommandRegistry& commands) {
  commands.add("copy_resource_to_instances", &copy_resource_to_instances_command);
  commands.add("move_resource_to_instance",
               [](shell::CommandContext& ctx, std::string source, std::string target_id,
                  InstanceSubdirType kind) -> utils::Result<void, utils::OlvexError> {
                 auto moved = move_resource_to_instance(fs::path(source), target_id, target_folders(ctx.app, kind));
                 if (!moved) return utils::fail(moved.error());
                 return utils::ok;
               });
  commands.add("create_launch_desktop_shortcut", &create_launch_desktop_shortcut_command);
  commands.add("add_custom_instance_icon", &add_custom_instance_icon_command);
}

}  // namespace olvex::instance::commands
