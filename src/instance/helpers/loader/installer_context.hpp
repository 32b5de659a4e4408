#pragma once
// What one step of the Forge, NeoForge and OptiFine installers works with besides the instance
// and its version JSON: the instance's Root and libraries folders, the task monitor that takes
// the download groups, the executor of the one request the Forge mirror lookup makes, the file
// operations (a test makes them fail) and the endpoint table. Built from the managed state for
// the slots of `LoaderInstallers`; tests build it directly.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "launcher_config/launcher_config.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_records.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

struct InstallerContext {
  // Schedules a group of the name (the timestamp suffix added) and gives its final name.
  using Scheduler = std::function<boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>>(
      std::string name, std::vector<tasks::PTaskParam> tasks)>;
  // Marks a scheduled group finished.
  using Finisher = std::function<void(std::string_view final_name)>;

  Scheduler schedule;
  Finisher mark_finished;
  boost::asio::any_io_executor executor;
  std::filesystem::path root;
  std::filesystem::path libraries;
  utils::FileOps* ops = &utils::system_file_ops();
  const utils::addresses::Endpoints* table = &utils::addresses::endpoints();
};

// The Root and libraries folders of the instance (asked in that order); INVALID_SOURCE_PATH
// when they cannot both be had.
utils::Result<InstallerContext, utils::OlvexError> make_installer_context(launcher_config::ManagedLauncherConfig* config,
                                                                          const Instance& instance,
                                                                          tasks::TaskMonitor& monitor,
                                                                          boost::asio::any_io_executor executor);
utils::Result<InstallerContext, utils::OlvexError> make_installer_context(const shell::AppHandle& app,
                                                                          const Instance& instance);

// Schedules the downloads as the group "<kind>?<instance id>", also when the list is empty;
// gives the group's final name.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> schedule_loader_group(
    const InstallerContext& context, std::string_view kind, const Instance& instance,
    std::vector<tasks::PTaskParam> downloads);

// The end of a fetch step: the installer's download scheduled as the group of `kind`, or the
// error that kept it from being made.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> finish_fetch_step(
    const InstallerContext& context, const Instance& instance, std::string_view kind,
    utils::Result<std::vector<tasks::net::DownloadParam>, utils::OlvexError> fetch);

// The end of an install step: the version JSON (the backup in its place when the call found
// the loader's patch already there) written over the instance's version JSON file, then the
// downloads, repeated destinations dropped, scheduled as the group of `kind`. Gives the
// group's final name; the step's own error passes through untouched.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> finish_install_step(
    const InstallerContext& context, const Instance& instance, version::McClientInfo client,
    std::optional<version::McClientInfo> backup, std::string_view kind,
    utils::Result<std::vector<tasks::net::DownloadParam>, utils::OlvexError> downloads);

// The two steps of an installer whose jar sits in the libraries folder (Forge, NeoForge).
struct JarInstallSteps {
  std::string_view patch_id;        // the loader's patch in the version JSON
  std::string installer_coordinate;  // the jar's library coordinate
  std::string binpatch_coordinate;   // where "data/client.lzma" goes
  std::string_view libraries_kind;  // the group of the install step
  // The jar's download, appended to the list.
  std::function<boost::asio::awaitable<utils::Result<void, utils::OlvexError>>(
      std::vector<tasks::net::DownloadParam>& fetch)>
      fetch;
  // The install step proper: unpacks, merges `client` in place, gives the libraries to fetch.
  std::function<utils::Result<std::vector<tasks::net::DownloadParam>, utils::OlvexError>(
      version::McClientInfo& client, const std::filesystem::path& installer, const std::filesystem::path& binpatch)>
      install;
};

// One call: the fetch step without a usable jar (a broken file removed first), the install
// step with it; a version JSON that has the patch already is written back as it was.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> run_jar_install_steps(const InstallerContext& context,
                                                                                    const Instance& instance,
                                                                                    version::McClientInfo client,
                                                                                    JarInstallSteps steps);

// The downloads as the tasks of a group, in order.
std::vector<tasks::PTaskParam> as_task_params(std::vector<tasks::net::DownloadParam> downloads);

// Removes the file, whatever it is; a failure (no such file among them) is ignored.
void remove_ignoring_errors(const std::filesystem::path& path, utils::FileOps& ops);

}  // namespace olvex::instance::helpers::loader
