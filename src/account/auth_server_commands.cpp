#include "account/auth_server_commands.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/platform_settings.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/runtime.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/request.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

using Status = utils::Result<void, utils::OlvexError>;
using launcher_config::ManagedLauncherConfig;

constexpr std::string_view kApiLocationHeader = "X-Authlib-Injector-API-Location";
// Metadata and discovery documents are a few kilobytes.
constexpr std::size_t kDocumentLimit = std::size_t{4} << 20;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool is_ip_host(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') return true;
  // The parser reads a host of digits and dots as IPv4 and serialises it in dotted decimal.
  return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Any JSON value in the body; the status is not looked at.
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> get_json(const tasks::net::HttpClient& client,
                                                                             const utils::url::Url& url,
                                                                             bool transport_as_text) {
  auto response = co_await client.send(tasks::net::Request::get(url));
  if (!response) {
    if (transport_as_text) co_return utils::fail(utils::OlvexError(response.error()));
    co_return utils::fail(code(AccountError::Invalid));
  }
  auto body = co_await response->read_all(kDocumentLimit);
  if (!body) co_return utils::fail(code(AccountError::Invalid));
  auto document = json::parse(*body);
  if (!document) co_return utils::fail(code(AccountError::Invalid));
  co_return std::move(document).value();
}

std::string openid_url_of(const json::Value& document) {
  const json::Value* meta = document.is_object() ? document.find("meta") : nullptr;
  const json::Value* url = meta != nullptr && meta->is_object() ? meta->find("feature.openid_configuration_url") : nullptr;
  return url != nullptr && url->is_string() ? url->as_string() : std::string();
}

bool header_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }

bool stored_already(const shell::AppHandle& app, std::string_view url) {
  // A lookup that fails (not found or a poisoned lock) counts as not stored.
  return get_auth_server_by_url(app, url).has_value();
}

Status save_config(const shell::AppHandle& app, launcher_config::LauncherConfig& config) {
  auto saved = launcher_config::save_launcher_config(app, config);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  return utils::ok;
}

}  // namespace

std::string resolved_api_url(const utils::url::Url& asked, const tasks::net::Headers& headers) {
  const auto value = headers.get(kApiLocationHeader);
  if (!value) return asked.text();
  std::string text(*value);
  if (!std::all_of(text.begin(), text.end(), [](char c) { return header_byte_ok(static_cast<unsigned char>(c)); })) {
    text.clear();
  }
  auto joined = asked.join(text);
  if (!joined) return text;
  return joined->text();
}

boost::asio::awaitable<utils::Result<AuthServerInfo, utils::OlvexError>> fetch_auth_server_meta(
    tasks::net::HttpClient client, std::string url) {
  auto parsed = utils::url::Url::parse(url);
  if (!parsed) co_return utils::fail(code(AccountError::Invalid));
  auto fetched = co_await get_json(client, *parsed, false);
  if (!fetched) co_return utils::fail(std::move(fetched).error());
  json::Value document = std::move(fetched).value();
  if (is_builtin_auth_server_url(url)) fill_builtin_server_meta(document);

  std::optional<std::string> client_id;
  const std::string openid = openid_url_of(document);
  if (!openid.empty()) {
    auto openid_url = utils::url::Url::parse(openid);
    // Only http and https addresses from a remote document are followed.
    if (!openid_url || (openid_url->scheme() != "https" && openid_url->scheme() != "http")) {
      co_return utils::fail(code(AccountError::Invalid));
    }
    if (!is_ip_host(openid_url->host())) client_id = builtin_client_id_for_host(openid_url->host());
    if (!client_id) {
      auto discovery = co_await get_json(client, *openid_url, true);
      if (!discovery) co_return utils::fail(std::move(discovery).error());
      const json::Value* shared = discovery->is_object() ? discovery->find("shared_client_id") : nullptr;
      if (shared != nullptr && shared->is_string()) client_id = shared->as_string();
    }
  }
  AuthServerInfo info;
  info.auth_url = std::move(url);
  info.client_id = std::move(client_id);
  info.metadata.value = std::move(document);
  info.timestamp = now_millis();
  co_return info;
}

boost::asio::awaitable<AuthServerInfo> refresh_auth_server_meta(tasks::net::HttpClient client, AuthServerInfo entry) {
  auto fetched = co_await fetch_auth_server_meta(std::move(client), entry.auth_url);
  if (!fetched) co_return entry;
  co_return std::move(fetched).value();
}

void merge_refreshed_servers(std::vector<AuthServerInfo>& current, const std::vector<AuthServerInfo>& refreshed) {
  for (const AuthServerInfo& result : refreshed) {
    auto stored = std::find_if(current.begin(), current.end(),
                               [&](const AuthServerInfo& e) { return e.auth_url == result.auth_url; });
    if (stored == current.end()) continue;  // deleted while the refresh ran
    if (result.metadata.value.is_null()) {
      current.erase(stored);
    } else {
      *stored = result;
    }
  }
}

boost::asio::awaitable<void> refresh_auth_servers_at_startup(shell::AppHandle app) {
  std::vector<AuthServerInfo> entries;
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return;
    entries = (*accounts)->auth_servers;
  }
  tasks::net::HttpClient client = app.state<tasks::net::HttpClient>();
  std::vector<runtime::JoinHandle<AuthServerInfo>> running;
  running.reserve(entries.size());
  for (const AuthServerInfo& entry : entries) running.push_back(app.runtime().spawn(refresh_auth_server_meta(client, entry)));
  std::vector<AuthServerInfo> results;
  results.reserve(entries.size());
  for (std::size_t i = 0; i < running.size(); ++i) {
    auto joined = co_await std::move(running[i]).join();
    results.push_back(joined ? std::move(joined).value() : entries[i]);
  }
  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (!accounts) co_return;
  merge_refreshed_servers((*accounts)->auth_servers, results);
}

boost::asio::awaitable<utils::Result<AuthServer, utils::OlvexError>> fetch_auth_server(shell::AppHandle app,
                                                                                       std::string url) {
  auto parsed = utils::url::Url::parse(url);
  if (!parsed) parsed = utils::url::Url::parse("https://" + url);
  if (!parsed) co_return utils::fail(code(AccountError::Invalid));
  const tasks::net::HttpClient& client = app.state<tasks::net::HttpClient>();
  auto response = co_await client.send(tasks::net::Request::get(*parsed));
  if (!response) co_return utils::fail(code(AccountError::Invalid));
  const std::string resolved = resolved_api_url(*parsed, response->headers());
  response->cancel();
  if (stored_already(app, resolved)) co_return utils::fail(code(AccountError::Duplicate));
  auto info = co_await fetch_auth_server_meta(client, resolved);
  if (!info) co_return utils::fail(std::move(info).error());
  co_return AuthServer::from_info(*info);
}

boost::asio::awaitable<Status> add_auth_server(shell::AppHandle app, std::string auth_url) {
  if (stored_already(app, auth_url)) co_return utils::fail(code(AccountError::Duplicate));
  auto info = co_await fetch_auth_server_meta(app.state<tasks::net::HttpClient>(), auth_url);
  if (!info) co_return utils::fail(std::move(info).error());
  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
  // Checked again under the lock: two additions of one server at once store it once.
  const std::string wanted = normalize_url(auth_url);
  for (const AuthServerInfo& e : (*accounts)->auth_servers) {
    if (normalize_url(e.auth_url) == wanted) co_return utils::fail(code(AccountError::Duplicate));
  }
  (*accounts)->auth_servers.push_back(std::move(info).value());
  co_return save_account_store(app, **accounts);
}

utils::Result<std::vector<AuthServer>, utils::OlvexError> retrieve_auth_server_list(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  std::vector<AuthServer> views;
  views.reserve(accounts->auth_servers.size());
  for (const AuthServerInfo& e : accounts->auth_servers) views.push_back(AuthServer::from_info(e));
  return views;
}

utils::Result<void, utils::OlvexError> delete_auth_server(const shell::AppHandle& app, const std::string& url) {
  if (is_builtin_auth_server_url(url)) return utils::fail(code(AccountError::Invalid));
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  auto& servers = accounts->auth_servers;
  const auto before = servers.size();
  std::erase_if(servers, [&](const AuthServerInfo& e) { return e.auth_url == url; });
  if (servers.size() == before) return utils::fail(code(AccountError::NotFound));
  const std::string& selected = config->states.shared.selected_player_id;
  bool selected_removed = false;
  std::erase_if(accounts->players, [&](const PlayerInfo& p) {
    const bool gone = p.auth_server_url && *p.auth_server_url == url;
    if (gone && p.id == selected) selected_removed = true;
    return gone;
  });
  if (selected_removed) {
    const std::string next = accounts->players.empty() ? std::string() : accounts->players.front().id;
    OLVEX_CHECK(launcher_config::update_launcher_config_partial(*config, app, launcher_config::kSelectedPlayerIdPath,
                                                                launcher_config::json_string_text(next)));
  }
  OLVEX_CHECK(save_account_store(app, *accounts));
  return save_config(app, *config);
}

void register_auth_server_commands(shell::CommandRegistry& commands) {
  commands.add("fetch_auth_server",
               [](shell::CommandContext& ctx, std::string url)
                   -> boost::asio::awaitable<utils::Result<AuthServer, utils::OlvexError>> {
                 return fetch_auth_server(ctx.app, std::move(url));
               });
  commands.add("add_auth_server",
               [](shell::CommandContext& ctx, std::string auth_url) -> boost::asio::awaitable<Status> {
                 return add_auth_server(ctx.app, std::move(auth_url));
               });
  commands.add("retrieve_auth_server_list",
               [](shell::CommandContext& ctx) { return retrieve_auth_server_list(ctx.app); });
  commands.add("delete_auth_server",
               [](shell::CommandContext& ctx, std::string url) { return delete_auth_server(ctx.app, url); });
}

}  // namespace olvex::account
