/*
 * Sends both trace requests together, reduces the two answers to one flag and stores it in the
 * launcher configuration. The network wait ends before the configuration is locked, so a slow
 * request does not block other users of the configuration.
 */
#include "account/region_check.hpp"

#include "launcher_config/key_path_access.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/location_probe.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

std::optional<tasks::net::Request> trace_request(const std::string& origin) {
  auto url = utils::url::Url::parse(utils::addresses::endpoint_url(origin, utils::addresses::kTracePath));
  if (!url) return std::nullopt;
  return tasks::net::Request::get(std::move(*url));
}

}  // namespace

// An absent answer compares unequal to "CN", so it counts as a no and needs no check of its own.
bool is_china_mainland(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  return first == "CN" || second == "CN";
}

// The handle is taken by value so that the coroutine keeps its own one while it is suspended.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> network_region_check(shell::AppHandle app) {
  tasks::net::HttpClient client = app.state<tasks::net::HttpClient>();
  const utils::addresses::Endpoints& table = utils::addresses::endpoints();
  std::optional<std::string> first;
  std::optional<std::string> second;
  auto global = trace_request(table.cloudflare_trace_global);
  auto china = trace_request(table.cloudflare_trace_china);
  // Either both requests go out or neither does. When neither does, both answers stay empty and
  // the flag becomes false.
  if (global && china) {
    auto both = co_await tasks::net::join_requests(std::move(client), std::move(*global), std::move(*china));
    first = std::move(both.first);
    second = std::move(both.second);
  }
  const bool in_china = is_china_mainland(first, second);

  // Nothing is awaited from here to the end, so the lock is not held across a suspension.
  auto guard = app.state<launcher_config::ManagedLauncherConfig>().lock();
  if (!guard) co_return utils::fail(utils::OlvexError(guard.error()));
  (void)launcher_config::update_launcher_config_partial(**guard, app, launcher_config::kChinaMainlandIpPath,
                                                        in_china ? "true" : "false");
  auto saved = launcher_config::save_launcher_config(app, **guard);
  if (!saved) co_return utils::fail(utils::OlvexError(saved.error()));
  co_return utils::ok;
}

}  // namespace olvex::account
