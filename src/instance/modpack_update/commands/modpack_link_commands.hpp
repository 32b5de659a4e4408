#pragma once
// The channel link of an instance as the pages change it: cut for good (the baseline, the
// release and ignore records and the plan cache go, and the record loses its origin and pack
// label) or its follow flag switched. Every record change reloads "olvexcfg.json" and saves it
// under the loader life-cycle lock, then replaces the instance map's copy.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/link/instance_record_update.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// The files an unlink takes away, in the order it takes them: the baseline, "release.json",
// "ignores.json" and "plan-cache.json". Only a baseline that stays behind fails the step (its
// file fault's text): the record must not lose its link while the baseline still claims one.
// "MODPACK_UPDATE_UNLINK_PENDING", with nothing touched, while "journal.json" is there in any
// form. Blocking.
utils::Result<void, utils::OlvexError> clear_link_files(const std::filesystem::path& directory,
                                                        utils::FileOps& ops = utils::system_file_ops());

// Cuts the link of `link`'s instance, holding its operation lock from the journal test until
// the record has changed, so an update cannot start between the two. Errors:
// "MODPACK_UPDATE_BUSY", those of clear_link_files and of update_instance_record (the files then
// stay removed).
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> remove_modpack_link(shell::AppHandle app,
                                                                                   LinkedInstance link,
                                                                                   std::string instance_id);

// Both answer "MODPACK_UPDATE_UNSUPPORTED" for an instance that is not linked, and the errors of
// the lookup. The unlink rescans the instances after it succeeded.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> unlink_modpack_origin(shell::AppHandle app,
                                                                                     std::string instance_id);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> set_modpack_follow(shell::AppHandle app,
                                                                                  std::string instance_id, bool follow);

void register_modpack_link_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
