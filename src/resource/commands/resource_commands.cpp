/*
 * Registers the commands through which the pages query the resource platforms, and sorts the files
 * of version packs. A handler here is a thin adapter: it passes the application handle from the
 * command context and the arguments to a helper, and returns what that helper gives back. Version
 * packs take one step more, through a local coroutine that reorders CurseForge files before the
 * answer leaves. The commands on modpack metadata and unofficial downloads come from their own
 * registration functions, called last.
 */
#include "resource/commands/resource_commands.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "resource/commands/modpack_meta_command.hpp"
#include "resource/commands/unofficial_downloads_command.hpp"
#include "resource/helpers/local_file_lookup.hpp"
#include "resource/helpers/resource_by_id.hpp"
#include "resource/helpers/resource_search.hpp"
#include "resource/helpers/translation/translation.hpp"
#include "resource/models/resource_search.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance {
OLVEX_COMMAND_ARG_TYPE(OtherResourceSource, "OtherResourceSource")
}

namespace olvex::resource::models {
OLVEX_COMMAND_ARG_TYPE(OtherResourceSearchQuery, "OtherResourceSearchQuery")
OLVEX_COMMAND_ARG_TYPE(OtherResourceVersionPackQuery, "OtherResourceVersionPackQuery")
}  // namespace olvex::resource::models

namespace olvex::resource::commands {

namespace {

using models::OtherResourceSource;
using utils::OlvexError;

// Fetches first and then sorts in place on the result this frame owns. A failed fetch skips the
// sort and goes back to the caller with its error unchanged.
boost::asio::awaitable<utils::Result<helpers::VersionPacks, OlvexError>> version_packs(
    shell::AppHandle app, OtherResourceSource source, models::OtherResourceVersionPackQuery query) {
  auto fetching = helpers::fetch_resource_version_packs_body(std::move(app), source, std::move(query));
  // The call above is a statement of its own, so temporaries made for its arguments end there and
  // do not live across this suspension.
  auto packs = co_await std::move(fetching);
  // Modrinth lists its versions newest first already, and its packs keep that order.
  if (packs && source == OtherResourceSource::CurseForge) sort_pack_items_newest_first(*packs);
  co_return packs;
}

}  // namespace

void sort_pack_items_newest_first(helpers::VersionPacks& packs) {
  for (models::OtherResourceVersionPack& pack : packs) {
    // Stability decides files of equal date: items dated 3, 5, 5 come out as 5, 5, 3, the two
    // fives in the order they came. The comparison must stay strict, as >= would break the
    // ordering std::stable_sort requires.
    std::stable_sort(pack.items.begin(), pack.items.end(),
                     [](const models::OtherResourceFileInfo& a, const models::OtherResourceFileInfo& b) {
                       return a.file_date > b.file_date;
                     });
  }
}

void register_resource_commands(shell::CommandRegistry& commands) {
  // No handler body below awaits anything itself, so the ctx reference is read only during the
  // call. A handler turned into a coroutine would need ctx to outlive its suspensions.
  commands.add("fetch_resource_list_by_name",
               [](shell::CommandContext& ctx, OtherResourceSource source, models::OtherResourceSearchQuery query) {
                 return helpers::search_remote_resources(ctx.app, source, std::move(query));
               });
  commands.add("fetch_remote_resource_by_id",
               [](shell::CommandContext& ctx, OtherResourceSource source, std::string resource_id) {
                 return helpers::fetch_remote_resource_by_id_body(ctx.app, source, std::move(resource_id));
               });
  commands.add("fetch_resource_version_packs",
               [](shell::CommandContext& ctx, OtherResourceSource source, models::OtherResourceVersionPackQuery query) {
                 return version_packs(ctx.app, source, std::move(query));
               });
  commands.add("fetch_remote_resource_by_local",
               [](shell::CommandContext& ctx, OtherResourceSource source, std::string file_path) {
                 return helpers::fetch_remote_resource_by_local_body(ctx.app, source, std::filesystem::path(file_path));
               });
  commands.add("translate_resource_descriptions",
               [](shell::CommandContext& ctx, OtherResourceSource source, std::vector<std::string> resource_ids) {
                 return helpers::translation::translate_descriptions(ctx.app, source, std::move(resource_ids));
               });
  register_modpack_meta_commands(commands);
  register_unofficial_downloads_command(commands);
}

}  // namespace olvex::resource::commands
