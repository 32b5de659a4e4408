#include "instance/commands/game_client_downloads.hpp"

#include <utility>

#include "instance/commands/instance_creation_sources.hpp"
#include "instance/commands/library_download_planner.hpp"
#include "instance/version/asset_index_fetch.hpp"
#include "instance/version/download_plan.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/client.hpp"

namespace olvex::instance::commands {

namespace net = tasks::net;
using utils::OlvexError;

boost::asio::awaitable<utils::Result<std::vector<tasks::PTaskParam>, OlvexError>> game_client_downloads(
    shell::AppHandle app, GameClientDownloadsInput input) {
  std::vector<tasks::PTaskParam> downloads;
  if (input.include_jar) {
    auto jar = client_jar_download(input.client, input.game_id, input.sources, input.jar);
    if (!jar) co_return utils::fail(std::move(jar).error());
    auto jar_task = version::to_task_param(*jar);
    if (!jar_task) co_return utils::fail(OlvexError(std::move(jar_task).error()));
    downloads.push_back(std::move(*jar_task));
  }

  if (const auto* planner = app.try_state<LibraryDownloadPlanner>(); planner != nullptr && planner->plan) {
    auto planning = planner->plan(input.sources, input.libraries, input.client);
    auto planned = co_await std::move(planning);
    if (!planned) co_return utils::fail(OlvexError(std::move(planned).error()));
    for (const net::DownloadParam& library : *planned) {
      auto task = version::to_task_param(library);
      if (!task) co_return utils::fail(OlvexError(std::move(task).error()));
      downloads.push_back(std::move(*task));
    }
  }

  version::AssetFetchOptions asset_options;
  asset_options.json.sleeper = input.sleeper;
  auto fetching = version::asset_index_fetch(app.state<net::HttpClient>(), input.sources, input.assets,
                                             input.client.asset_index, true, asset_options);
  auto objects = co_await std::move(fetching);
  if (!objects) co_return utils::fail(std::move(objects).error());
  for (tasks::PTaskParam& object : *objects) downloads.push_back(std::move(object));
  co_return downloads;
}

}  // namespace olvex::instance::commands
