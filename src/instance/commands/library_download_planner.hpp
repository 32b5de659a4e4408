#pragma once
// What instance creation needs of the game launch code, as a managed-state slot that the set-up
// fills: the downloads of a version JSON's libraries (the artifacts and natives that apply here
// and are missing or fail their SHA-1). Without the slot, creation queues no libraries and the
// launch's own file check fetches them before the first start.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/client_info.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {

struct LibraryDownloadPlanner {
  std::function<boost::asio::awaitable<utils::Result<std::vector<tasks::net::DownloadParam>, std::string>>(
      tasks::net::SourcePriority sources, std::filesystem::path libraries, version::McClientInfo client)>
      plan;
};

}  // namespace olvex::instance::commands
