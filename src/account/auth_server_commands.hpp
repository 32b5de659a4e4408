#pragma once
// External authentication servers as the pages manage them:
//   fetch_auth_server {url}          (spawned) -> AuthServer of the address the server names
//   add_auth_server {authUrl}        (spawned) -> null; the entry appended and saved
//   retrieve_auth_server_list        (in call) -> [AuthServer] in stored order
//   delete_auth_server {url}         (in call) -> null; the server and its players removed
// and the metadata fetch behind them, which the start-up refresh runs for every stored server.
// No lock is held while a request is in flight.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/auth_server.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account {

// GET of the metadata document (any status; INVALID without an answer or without JSON), the
// built-in defaults for the platform's server, and the OpenID client identifier: the platform's
// for the platform host, else the discovery document's "shared_client_id".
boost::asio::awaitable<utils::Result<AuthServerInfo, utils::OlvexError>> fetch_auth_server_meta(
    tasks::net::HttpClient client, std::string url);

// The address an "X-Authlib-Injector-API-Location" header names, resolved against the asked
// URL as a relative reference: the asked URL when there is no header; a value with a byte
// other than tab and 0x20 to 0x7E counts as empty; a value that does not resolve is taken as it
// is.
std::string resolved_api_url(const utils::url::Url& asked, const tasks::net::Headers& headers);

// The entry fetched anew; the entry as it was when that fails.
boost::asio::awaitable<AuthServerInfo> refresh_auth_server_meta(tasks::net::HttpClient client, AuthServerInfo entry);

// The refreshed entries put back into the list of the moment: an entry deleted meanwhile stays
// deleted, one added meanwhile stays, and a refreshed entry whose metadata is null is dropped.
void merge_refreshed_servers(std::vector<AuthServerInfo>& current, const std::vector<AuthServerInfo>& refreshed);

// The start-up refresh of every stored server; never fails and never writes the file.
boost::asio::awaitable<void> refresh_auth_servers_at_startup(shell::AppHandle app);

boost::asio::awaitable<utils::Result<AuthServer, utils::OlvexError>> fetch_auth_server(shell::AppHandle app,
                                                                                       std::string url);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_auth_server(shell::AppHandle app,
                                                                               std::string auth_url);
utils::Result<std::vector<AuthServer>, utils::OlvexError> retrieve_auth_server_list(const shell::AppHandle& app);
utils::Result<void, utils::OlvexError> delete_auth_server(const shell::AppHandle& app, const std::string& url);

void register_auth_server_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account
