#pragma once
// The server list commands (all spawned): retrieve_game_server_list, add_game_server and
// delete_game_server. The handlers resolve "servers.dat" through the instance map and call the
// plain functions below, which tests call with a path of their own.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/server/server_status_queries.hpp"
#include "instance/helpers/server/servers_dat.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

using helpers::server::ServerList;
using helpers::server::StatusQueryFn;

// "servers.dat" in the game directory of the instance, or nothing when no instance has the id.
std::optional<std::filesystem::path> servers_dat_path(const shell::AppHandle& app, std::string_view instance_id);

// The visible entries in file order, queried when asked: [] without a path or a file;
// SERVER_NBT_READ_ERROR for a file that does not read.
boost::asio::awaitable<utils::Result<ServerList, utils::OlvexError>> list_game_servers(
    std::optional<std::filesystem::path> path, bool query_online, StatusQueryFn query);

// INSTANCE_NOT_FOUND_BY_ID without a path; DUPLICATE_SERVER when any entry has the address.
utils::Result<void, utils::OlvexError> add_game_server(const std::optional<std::filesystem::path>& path,
                                                       const std::string& address, const std::string& name,
                                                       utils::FileOps& ops = utils::system_file_ops());
// Removes every entry of the address; no match is no error (the file is still rewritten).
utils::Result<void, utils::OlvexError> delete_game_server(const std::optional<std::filesystem::path>& path,
                                                          const std::string& address,
                                                          utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::commands
