/*
 * Reads and edits the server list of one instance. Listing reads the file on the blocking pool,
 * drops hidden entries and then, if asked, queries the rest and merges the outcomes into the list.
 * Adding and deleting pass a callback to edit_servers_dat, which hands it the parsed list to
 * change.
 */
#include "instance/commands/server_commands.hpp"

#include <algorithm>

#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::instance::commands {

namespace server = helpers::server;

std::optional<std::filesystem::path> servers_dat_path(const shell::AppHandle& app, std::string_view instance_id) {
  auto root = get_instance_subdir_path_by_id(app, instance_id, InstanceSubdirType::Root);
  if (!root) return std::nullopt;
  return *root / "servers.dat";
}

boost::asio::awaitable<utils::Result<ServerList, utils::OlvexError>> list_game_servers(
    std::optional<std::filesystem::path> path, bool query_online, StatusQueryFn query) {
  if (!path) co_return ServerList{};
  // The job owns a copy of the path because it runs outside this coroutine. Whatever the reader
  // reports, callers see the single ServerNbtReadError.
  auto job = [file = *path]() -> utils::Result<ServerList, utils::OlvexError> {
    auto read = server::read_servers_dat(file);
    if (!read) return utils::fail(utils::OlvexError(InstanceError::ServerNbtReadError));
    return std::move(read).value();
  };
  auto read = co_await runtime::run_blocking(std::move(job));
  if (!read) co_return utils::fail(std::move(read).error());
  ServerList servers = std::move(read).value();
  // Hidden entries go before the queries, so they are never contacted, and the list stays
  // unchanged between querying and applying the outcomes.
  std::erase_if(servers, [](const server::GameServerInfo& s) { return s.hidden; });
  // An empty query function counts as "do not query": the entries are returned as read from the
  // file.
  if (query_online && !servers.empty() && query) {
    auto outcomes = co_await server::query_server_statuses(servers, std::move(query));
    server::apply_server_statuses(servers, outcomes);
  }
  co_return servers;
}

utils::Result<void, utils::OlvexError> add_game_server(const std::optional<std::filesystem::path>& path,
                                                       const std::string& address, const std::string& name,
                                                       utils::FileOps& ops) {
  if (!path) return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
  return server::edit_servers_dat(*path, [&](ServerList& servers) -> utils::Result<void, utils::OlvexError> {
    // Addresses are compared as exact text, so the same host with and without a port counts as two
    // servers. Hidden entries are not filtered here, so an address that the listing leaves out can
    // still be reported as a duplicate.
    const bool taken =
        std::any_of(servers.begin(), servers.end(), [&](const server::GameServerInfo& s) { return s.ip == address; });
    if (taken) return utils::fail(utils::OlvexError(InstanceError::DuplicateServer));
    // Fields other than address and name keep their defaults, and the new server goes to the end
    // of the list.
    server::GameServerInfo entry;
    entry.ip = address;
    entry.name = name;
    servers.push_back(std::move(entry));
    return utils::ok;
  }, ops);
}

utils::Result<void, utils::OlvexError> delete_game_server(const std::optional<std::filesystem::path>& path,
                                                          const std::string& address, utils::FileOps& ops) {
  if (!path) return utils::fail(utils::OlvexError(InstanceError::InstanceNotFoundById));
  return server::edit_servers_dat(*path, [&](ServerList& servers) -> utils::Result<void, utils::OlvexError> {
    // Erases all matches, not just the first, since a file may already hold an address twice.
    std::erase_if(servers, [&](const server::GameServerInfo& s) { return s.ip == address; });
    return utils::ok;
  }, ops);
}

}  // namespace olvex::instance::commands
