/*
 * Connects the page's commands for viewing local changes and managing ignores to their coroutines;
 * each handler passes on the app handle and its arguments, and the work and its errors belong to
 * the function called.
 */
#include "instance/modpack_update/commands/change_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "instance/modpack_update/commands/change_detail_command.hpp"
#include "instance/modpack_update/commands/ignore_commands.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance::modpack_update {
// Declared ahead of the handlers below, two of which take an optional Region as an argument.
OLVEX_COMMAND_ARG_TYPE(Region, "Region")
}

namespace olvex::instance::modpack_update::commands {

void register_change_commands(shell::CommandRegistry& commands) {
  commands.add("list_modpack_change_detail", [](shell::CommandContext& ctx, std::string id) {
    return list_modpack_change_detail(ctx.app, std::move(id));
  });
  commands.add("list_modpack_ignores",
               [](shell::CommandContext& ctx, std::string id) { return list_modpack_ignores(ctx.app, std::move(id)); });
  commands.add("ignore_modpack_local_change", [](shell::CommandContext& ctx, std::string id, std::string path,
                                                 std::string baseline_sha1, std::optional<Region> range) {
    // Ignoring a change also takes the SHA-1 of the baseline file, whereas taking the ignore back
    // needs just the path and the range. The range may be absent in both.
    return ignore_modpack_local_change(ctx.app, std::move(id), std::move(path), std::move(baseline_sha1), range);
  });
  commands.add("unignore_modpack_local_change",
               [](shell::CommandContext& ctx, std::string id, std::string path, std::optional<Region> range) {
                 return unignore_modpack_local_change(ctx.app, std::move(id), std::move(path), range);
               });
  // An added file is ignored by path alone, with neither a baseline SHA-1 nor a range.
  commands.add("ignore_modpack_added_file", [](shell::CommandContext& ctx, std::string id, std::string path) {
    return ignore_modpack_added_file(ctx.app, std::move(id), std::move(path));
  });
}

}  // namespace olvex::instance::modpack_update::commands
