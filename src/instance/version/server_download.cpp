/*
 * Turns one entry of the version list into a scheduled download of the server jar. Planning
 * fetches the version JSON and picks out the server's address and checksum without writing
 * anything; the command side checks the target first, then plans, converts the plan to a task and
 * hands it to the scheduler. A refused target therefore costs no request, and a failed plan leaves
 * no task group behind.
 */
#include "instance/version/server_download.hpp"

#include "instance/version/client_info.hpp"
#include "instance/version/download_plan.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/atomic_file.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::instance::version {

namespace net = tasks::net;
using utils::ResourceError;

std::string game_server_group_name(std::string_view version_id) { return "game-server?" + std::string(version_id); }

boost::asio::awaitable<utils::Result<net::DownloadParam, utils::OlvexError>> plan_game_server_download(
    net::HttpClient client, GameClientResourceInfo info, std::filesystem::path dest) {
  auto address = utils::url::Url::parse(info.url);
  // An entry whose address does not parse counts as a network error, because no request can be
  // made from it; the server address further down, read from the JSON, gives a parse error
  // instead.
  if (!address) co_return utils::fail(utils::OlvexError(ResourceError::NetworkError));
  net::Request request = net::Request::get(std::move(address).value());
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(utils::OlvexError(ResourceError::NetworkError));
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
  auto version = read_client_info(*body);
  if (!version) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
  // Points into the parsed version, which must stay alive until the address and checksum have been
  // copied out below.
  const DownloadsValue* server = version->downloads.find("server");
  if (server == nullptr) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
  auto source = utils::url::Url::parse(server->url);
  if (!source) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));

  net::DownloadParam param;
  param.src = std::move(source).value();
  param.dest = std::move(dest);
  // An empty checksum would fail every finished download; the file is then taken unchecked.
  if (!server->sha1.empty()) param.sha1 = server->sha1;
  param.transfer_options.retry_policy = net::DownloadRetryPolicy::standard();
  co_return param;
}

// The monitor is held by reference across the awaits, so it must outlive the call; the other
// arguments are taken by value and live in the coroutine itself.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_game_server(tasks::TaskMonitor& monitor,
                                                                                   net::HttpClient client,
                                                                                   GameClientResourceInfo info,
                                                                                   std::string dest) {
  // The page names the file: the finished download's rename would put the jar in the place of a
  // device, FIFO, socket or folder found there.
  if (auto target = utils::check_save_target(std::filesystem::path(dest)); !target) {
    co_return utils::fail(utils::OlvexError(target.error()));
  }
  // The group name is built before planning because info is moved into that call and its id cannot
  // be relied on afterwards.
  const std::string group = game_server_group_name(info.id);
  auto planned = co_await plan_game_server_download(std::move(client), std::move(info), std::filesystem::path(dest));
  if (!planned) co_return utils::fail(std::move(planned).error());
  auto task = to_task_param(*planned);
  if (!task) co_return utils::fail(utils::OlvexError(std::move(task).error()));
  std::vector<tasks::PTaskParam> params;
  params.push_back(std::move(task).value());
  auto scheduled = co_await tasks::schedule_progressive_task_group_fn(monitor, group, std::move(params), true);
  if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
  co_return utils::ok;
}

}  // namespace olvex::instance::version
