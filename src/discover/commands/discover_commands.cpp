/*
 * Connects the discover functions to the command registry. Each command is a thin coroutine that
 * takes shared state, builds a DiscoverClient from the HTTP client and awaits the function doing
 * the work. Only the news sources command reads the launcher configuration, and it does so under a
 * lock that is released before any request starts.
 */
#include "discover/commands/discover_commands.hpp"

#include "discover/commands/news_feed.hpp"
#include "discover/commands/news_sources.hpp"
#include "discover/commands/server_statuses.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"

namespace olvex::discover {
OLVEX_COMMAND_ARG_TYPE(NewsPostRequest, "NewsPostRequest")
}

namespace olvex::discover::commands {
namespace {

using Config = shell::State<launcher_config::ManagedLauncherConfig>;
using Client = shell::State<tasks::net::HttpClient>;

boost::asio::awaitable<utils::Result<std::vector<NewsSourceInfo>, utils::OlvexError>> fetch_news_sources_info_command(
    Config config, Client client) {
  // The addresses are copied out inside their own block so that the guard is gone before the first
  // co_await; otherwise the configuration would stay locked for as long as the sources take to
  // answer.
  std::vector<std::string> urls;
  {
    auto guard = config->lock();
    if (!guard) co_return utils::fail(utils::OlvexError(guard.error()));
    for (const auto& entry : (*guard)->discover_source_endpoints) urls.push_back(entry.first);
  }
  // Passed on by reference, so it must live in this coroutine's frame until the awaited call has
  // finished.
  const DiscoverClient discover = build_discover_client(*client);
  co_return co_await fetch_news_sources_info(discover, std::move(urls));
}

boost::asio::awaitable<NewsPostResponse> fetch_news_post_summaries_command(std::vector<NewsPostRequest> requests,
                                                                          Client client) {
  const DiscoverClient discover = build_discover_client(*client);
  co_return co_await fetch_news_post_summaries(discover, std::move(requests));
}

boost::asio::awaitable<utils::Result<std::vector<McServerStatus>, std::string>> fetch_vkelm_server_statuses_command(
    Client client) {
  const DiscoverClient discover = build_discover_client(*client);
  co_return co_await fetch_vkelm_server_statuses(discover);
}

}  // namespace

void register_discover_commands(shell::CommandRegistry& commands) {
  // The strings are the names callers use, so renaming a function here leaves them unaffected
  // while changing a string does not.
  commands.add("fetch_news_sources_info", &fetch_news_sources_info_command);
  commands.add("fetch_news_post_summaries", &fetch_news_post_summaries_command);
  commands.add("fetch_vkelm_server_statuses", &fetch_vkelm_server_statuses_command);
}

}  // namespace olvex::discover::commands
