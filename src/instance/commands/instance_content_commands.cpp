#include "instance/commands/instance_content_commands.hpp"

#include <compare>

#include "instance/commands/resource_pack_commands.hpp"
#include "instance/commands/screenshot_commands.hpp"
#include "instance/commands/server_commands.hpp"
#include "instance/commands/world_commands.hpp"
#include "instance/helpers/game_version.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance::commands {
namespace {

using JsonAnswer = boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>>;
using VoidAnswer = boost::asio::awaitable<utils::Result<void, utils::OlvexError>>;
using Worlds = std::vector<helpers::world::WorldInfo>;
using Packs = std::vector<ResourcePackInfo>;

// Worlds of versions before this one have no difficulty of their own to show.
constexpr std::string_view kDifficultyVersion = "14w02a";

template <class T, class F>
boost::asio::awaitable<utils::Result<T, utils::OlvexError>> on_pool(F job) {
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return utils::fail(utils::OlvexError(done.error()));
  if constexpr (std::is_void_v<T>) {
    co_return std::move(*done);
  } else {
    if (!*done) co_return utils::fail(utils::OlvexError(std::move(*done).error()));
    co_return std::move(**done);
  }
}

boost::asio::awaitable<utils::Result<Worlds, utils::OlvexError>> retrieve_world_list(shell::CommandContext& ctx,
                                                                                  std::string instance_id) {
  std::string version;
  {
    auto* instances = ctx.app.try_state<ManagedInstanceMap>();
    if (instances == nullptr) co_return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
    auto locked = instances->lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    const auto found = (*locked)->find(instance_id);
    if (found == (*locked)->end()) co_return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
    version = found->second.version;
  }
  const bool report = co_await compare_game_versions(ctx.app, version, std::string(kDifficultyVersion), false) !=
                      std::strong_ordering::less;
  auto saves = get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::Saves);
  if (!saves) co_return Worlds{};
  auto job = [saves = *saves, report] { return list_worlds(saves, report); };
  co_return co_await on_pool<Worlds>(std::move(job));
}

JsonAnswer retrieve_world_details(shell::CommandContext& ctx, std::string instance_id, std::string world_name) {
  co_return co_await world_details(get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::Saves),
                                   std::move(world_name));
}

VoidAnswer add_game_server_command(shell::CommandContext& ctx, std::string instance_id, std::string address,
                                   std::string name) {
  auto job = [path = servers_dat_path(ctx.app, instance_id), address = std::move(address), name = std::move(name)] {
    return add_game_server(path, address, name);
  };
  co_return co_await on_pool<void>(std::move(job));
}

VoidAnswer delete_game_server_command(shell::CommandContext& ctx, std::string instance_id, std::string address) {
  auto job = [path = servers_dat_path(ctx.app, instance_id), address = std::move(address)] {
    return delete_game_server(path, address);
  };
  co_return co_await on_pool<void>(std::move(job));
}

boost::asio::awaitable<utils::Result<Packs, utils::OlvexError>> packs_of(shell::CommandContext& ctx,
                                                                       const std::string& instance_id,
                                                                       InstanceSubdirType kind, const re2::RE2& names) {
  auto job = [folder = get_instance_subdir_path_by_id(ctx.app, instance_id, kind), &names] {
    return list_resource_packs(folder, names);
  };
  co_return co_await on_pool<Packs>(std::move(job));
}

boost::asio::awaitable<utils::Result<Packs, utils::OlvexError>> retrieve_resource_pack_list(shell::CommandContext& ctx,
                                                                                          std::string instance_id) {
  co_return co_await packs_of(ctx, instance_id, InstanceSubdirType::ResourcePacks, resource_pack_names());
}

boost::asio::awaitable<utils::Result<Packs, utils::OlvexError>> retrieve_server_resource_pack_list(
    shell::CommandContext& ctx, std::string instance_id) {
  co_return co_await packs_of(ctx, instance_id, InstanceSubdirType::ServerResourcePacks, server_resource_pack_names());
}

// The folders may hold any number of entries: they are listed on the blocking pool.
boost::asio::awaitable<utils::Result<std::vector<ShaderPackInfo>, utils::OlvexError>> retrieve_shader_pack_list(
    shell::CommandContext& ctx, std::string instance_id) {
  auto job = [dir = get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::ShaderPacks)] {
    return list_shader_packs(dir);
  };
  co_return co_await on_pool<std::vector<ShaderPackInfo>>(std::move(job));
}

boost::asio::awaitable<utils::Result<std::vector<SchematicInfo>, utils::OlvexError>> retrieve_schematic_list(
    shell::CommandContext& ctx, std::string instance_id) {
  auto job = [dir = get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::Schematics)] {
    return list_schematics(dir);
  };
  co_return co_await on_pool<std::vector<SchematicInfo>>(std::move(job));
}

boost::asio::awaitable<utils::Result<std::vector<ScreenshotInfo>, utils::OlvexError>> retrieve_screenshot_list(
    shell::CommandContext& ctx, std::string instance_id) {
  auto job = [dir = get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::Screenshots)] {
    return list_screenshots(dir);
  };
  co_return co_await on_pool<std::vector<ScreenshotInfo>>(std::move(job));
}

}  // namespace

void register_instance_content_commands(shell::CommandRegistry& commands, helpers::server::StatusQueryFn query) {
  commands.add("retrieve_world_list", &retrieve_world_list);
  commands.add("retrieve_world_details", &retrieve_world_details);
  commands.add("retrieve_game_server_list", [query](shell::CommandContext& ctx, std::string instance_id, bool query_online) {
    return list_game_servers(servers_dat_path(ctx.app, instance_id), query_online, query);
  });
  commands.add("add_game_server", &add_game_server_command);
  commands.add("delete_game_server", &delete_game_server_command);
  commands.add("retrieve_resource_pack_list", &retrieve_resource_pack_list);
  commands.add("retrieve_server_resource_pack_list", &retrieve_server_resource_pack_list);
  commands.add("retrieve_shader_pack_list", &retrieve_shader_pack_list);
  commands.add("retrieve_schematic_list", &retrieve_schematic_list);
  commands.add("retrieve_screenshot_list", &retrieve_screenshot_list);
}

}  // namespace olvex::instance::commands
