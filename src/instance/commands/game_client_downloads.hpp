#pragma once
// The downloads an instance's game client still lacks, as instance creation queues them and as a
// campus install prepares them again when no client group is left to follow: the client jar, the
// version JSON's libraries (through the launch side's planner slot, which checks what is on disk
// against its SHA-1) and the asset objects (the index fetched when it is missing).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/client_info.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/task_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}
namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::commands {

struct GameClientDownloadsInput {
  tasks::net::SourcePriority sources;
  version::McClientInfo client;
  // The game version, for the mirror's jar address.
  std::string game_id;
  std::filesystem::path jar;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  // False: the jar is left out (the caller found it in place and valid).
  bool include_jar = true;
  // The waits between attempts of the asset index request; null is real time.
  runtime::Sleeper* sleeper = nullptr;
};

// The jar's download first, then the libraries', then the asset objects'. Errors: those of
// client_jar_download, of the planner and of asset_index_fetch.
boost::asio::awaitable<utils::Result<std::vector<tasks::PTaskParam>, utils::OlvexError>> game_client_downloads(
    shell::AppHandle app, GameClientDownloadsInput input);

}  // namespace olvex::instance::commands
