#pragma once
// The discover commands, all spawned: fetch_news_sources_info, fetch_news_post_summaries
// ("requests") and fetch_vkelm_server_statuses. Each builds one DiscoverClient from the shared
// plain client for its call; none writes a file or sends an event.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::discover::commands {

void register_discover_commands(shell::CommandRegistry& commands);

}  // namespace olvex::discover::commands
