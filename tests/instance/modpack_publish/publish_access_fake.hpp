#pragma once
// The member's road to the channel service as the platform client gives it, for tests that run
// publish code in process: every request to the modpack API base with the bearer token, the
// response whatever its status, "NETWORK_ERROR" when none arrived (saying whether the request
// went out, as the platform client does).

#include <string_view>
#include <utility>

#include "instance/modpack_publish/service_client.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "tasks/net/request.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_publish::testing {

inline PublisherAccess bearer_access() {
  PublisherAccess access;
  access.send = [](shell::AppHandle, tasks::net::HttpClient client,
                   ServiceRequest request) -> boost::asio::awaitable<ServiceAnswer> {
    auto url = utils::url::Url::parse(modpack_update::sources::modpack_api_base() + request.path);
    if (!url) co_return utils::fail(utils::OlvexError(std::string_view("bad url")));
    tasks::net::Request sent(request.method, std::move(*url));
    sent.header("Authorization", "Bearer test-token");
    if (request.body) {
      sent.header("Content-Type", "application/json");
      sent.body(json::to_compact_string(*request.body));
    }
    auto response = co_await client.send(std::move(sent));
    if (!response) {
      const bool sent = !response.error().unsent;
      co_return utils::fail(ServiceFailure(utils::OlvexError(std::string_view("NETWORK_ERROR")), sent));
    }
    co_return std::move(response).value();
  };
  return access;
}

}  // namespace olvex::instance::modpack_publish::testing
