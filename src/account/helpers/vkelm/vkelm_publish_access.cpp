#include "account/helpers/vkelm/vkelm_publish_access.hpp"

#include <optional>
#include <string>
#include <utility>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"

namespace olvex::account::helpers::vkelm {

namespace publish = instance::modpack_publish;
using utils::OlvexError;

namespace {

utils::Result<std::optional<std::string>, OlvexError> stored_user_group(const shell::AppHandle& app) {
  auto* accounts = app.try_state<ManagedAccountInfo>();
  if (accounts == nullptr) return std::optional<std::string>();
  auto guard = accounts->lock();
  if (!guard) return utils::fail(OlvexError(guard.error()));
  const auto& account = (*guard)->vkelm_account;
  if (!account) return std::optional<std::string>();
  return std::optional<std::string>(account->user_group);
}

boost::asio::awaitable<publish::ServiceAnswer> send_publish_request(shell::AppHandle app, tasks::net::HttpClient client,
                                                                     publish::ServiceRequest request) {
  VkelmRequestBuilder build = vkelm_request_builder(std::move(request.method), std::move(request.path),
                                                    std::move(request.body),
                                                    instance::modpack_update::sources::modpack_api_base());
  auto answer = co_await vkelm_authorized_request_with_client(std::move(app), std::move(client), std::move(build));
  if (!answer) {
    const bool sent = answer.error().sent;
    co_return utils::fail(publish::ServiceFailure(OlvexError(std::move(answer).error()), sent));
  }
  co_return std::move(answer->response);
}

}  // namespace

publish::PublisherAccess vkelm_publisher_access() {
  return publish::PublisherAccess{&stored_user_group, &send_publish_request};
}

}  // namespace olvex::account::helpers::vkelm
