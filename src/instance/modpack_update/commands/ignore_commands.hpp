#pragma once
// The four commands through which the pages read and change an instance's ignore record. The
// three that change it hold the instance's modpack operation lock from before the baseline is
// read until the plan cache is gone ("MODPACK_UPDATE_BUSY" while another operation holds it),
// answer null on success and delete the plan cache then, and answer "MODPACK_UPDATE_STALE",
// with nothing written and the plan cache kept, when the page's view is out of date.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::commands {

using IgnoreListAnswer = utils::Result<std::vector<IgnoreListEntry>, utils::OlvexError>;
using IgnoreChangeAnswer = utils::Result<void, utils::OlvexError>;

boost::asio::awaitable<IgnoreListAnswer> list_modpack_ignores(shell::AppHandle app, std::string instance_id);
boost::asio::awaitable<IgnoreChangeAnswer> ignore_modpack_local_change(shell::AppHandle app, std::string instance_id,
                                                                       std::string path, std::string baseline_sha1,
                                                                       std::optional<Region> range);
boost::asio::awaitable<IgnoreChangeAnswer> unignore_modpack_local_change(shell::AppHandle app, std::string instance_id,
                                                                         std::string path, std::optional<Region> range);
boost::asio::awaitable<IgnoreChangeAnswer> ignore_modpack_added_file(shell::AppHandle app, std::string instance_id,
                                                                     std::string path);

// The bodies after the instance lookup, for a view already in hand.
boost::asio::awaitable<IgnoreListAnswer> list_ignores_of(LinkedInstance view);
boost::asio::awaitable<IgnoreChangeAnswer> ignore_local_change_of(LinkedInstance view, std::string path,
                                                                  std::string baseline_sha1,
                                                                  std::optional<Region> range);
boost::asio::awaitable<IgnoreChangeAnswer> unignore_local_change_of(LinkedInstance view, std::string path,
                                                                    std::optional<Region> range);
boost::asio::awaitable<IgnoreChangeAnswer> ignore_added_file_of(LinkedInstance view, std::string path);

}  // namespace olvex::instance::modpack_update::commands
