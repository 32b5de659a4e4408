#pragma once
// The install statuses of an instance's two loader components (its mod loader and OptiFine) and
// the steps that move them, under LOADER_LIFECYCLE_LOCK (which the callers hold):
//
//   NotDownloaded/DownloadFailed --rescan--> Downloading --prepare (installer)--> Downloading
//   Downloading --begin--> Installing --record--> Installed | DownloadFailed
//   Downloading --prepare fails--> DownloadFailed
//
// The instance's "olvexcfg.json" is the record of truth: every step reads it afresh, writes it
// first and copies the result into the instance map afterwards. The instance map's lock is
// taken briefly, inside the life-cycle lock, never across a wait.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_installers.hpp"
#include "instance/models/instance.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

inline constexpr std::string_view kLifecycleLogTarget = "app_lib::instance::helpers::loader_lifecycle";
inline constexpr std::string_view kCommandsLogTarget = "app_lib::instance::commands";

// "optifine" (exactly) names OptiFine; any other text the mod loader.
LoaderStep component_step(std::string_view component) noexcept;

// The file read again and the component marked DownloadFailed; a failure to read or save is
// logged ("Could not save the failed download state: {}") and goes no further.
boost::asio::awaitable<void> mark_loader_download_failed(Instance instance, LoaderStep step);

// The download phase of one component: its installer run with the instance, the source order
// and its version JSON. True when the installer ran (or the kind has none), false when the
// component is not Downloading. After a failure from the source order on, the component is
// DownloadFailed on disk and in the map and the answer is the failure's text.
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> prepare_mod_loader_install(shell::AppHandle app,
                                                                                         std::string instance_id,
                                                                                         std::string component);

// The components the post-download install works on, with the record read for it.
struct InstallPlan {
  bool mod_loader = false;
  bool optifine = false;
  Instance record;
};

struct InstallStart {
  enum class Kind { NotReady, NothingToInstall, Plan };
  Kind kind = Kind::NothingToInstall;
  InstallPlan plan;
};

// NotReady while a "-libraries" group of the instance is Started or Stopped. Otherwise, per
// component (the mod loader decided first): Downloading joins the plan, Installed stays out,
// Installing fails with "INSTALLATION_DUPLICATED", not yet downloaded with
// "PROCESSOR_EXECUTION_FAILED". The plan's components are saved as Installing.
boost::asio::awaitable<utils::Result<InstallStart, utils::OlvexError>> begin_loader_install(shell::AppHandle app,
                                                                                           std::string instance_id);

// The plan's components become Installed after successful work, DownloadFailed after failed
// work; saved, then copied into the map's entry. Answers true or the first error (the work's
// error wins over a failed save).
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> record_loader_install_result(
    shell::AppHandle app, Instance instance, InstallPlan plan, utils::Result<void, utils::OlvexError> work);

}  // namespace olvex::instance::helpers::loader
