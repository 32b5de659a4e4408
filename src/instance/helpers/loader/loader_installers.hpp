#pragma once
// The loader installs that a refresh resumes: an instance whose Forge, NeoForge or OptiFine
// install never got going (not downloaded, or failed) is handed to its installer again. The
// installers belong to the mod loader subsystem, which registers them as managed state; until
// it does, a refresh leaves pending installs exactly as they are.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

// Prepares the install for the instance and hands its downloads to the task system as task
// groups; answers success or an error's text.
using LoaderInstaller = std::function<boost::asio::awaitable<utils::Result<void, std::string>>(
    shell::AppHandle app, Instance instance, tasks::net::SourcePriority sources, version::McClientInfo client)>;

struct LoaderInstallers {
  LoaderInstaller forge;
  LoaderInstaller neoforge;
  LoaderInstaller optifine;
};

enum class LoaderStep { ModLoader, OptiFine };

// Marks the step's install as begun: an install already downloading, installing or installed
// answers false (not to go on); otherwise the status becomes Downloading in `instance`, the
// record is saved and the answer is true. The OptiFine step needs the record's OptiFine. Fails
// with the save's text.
boost::asio::awaitable<utils::Result<bool, std::string>> persist_instance_for_loader(Instance& instance, LoaderStep step);

}  // namespace olvex::instance::helpers::loader
