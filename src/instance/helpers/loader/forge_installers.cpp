#include "instance/helpers/loader/forge_installers.hpp"

#include "instance/helpers/loader/forge_download.hpp"
#include "instance/helpers/loader/forge_installer.hpp"
#include "instance/helpers/loader/jar_rewrite.hpp"
#include "instance/helpers/loader/neoforge_installer.hpp"
#include "instance/helpers/loader/optifine_installer.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using Step = boost::asio::awaitable<utils::Result<void, utils::OlvexError>> (*)(
    InstallerContext, tasks::net::SourcePriority, Instance, version::McClientInfo);

template <Step step>
boost::asio::awaitable<utils::Result<void, std::string>> run_step(shell::AppHandle app, Instance instance,
                                                                  tasks::net::SourcePriority sources,
                                                                  version::McClientInfo client) {
  auto context = make_installer_context(app, instance);
  if (!context) co_return utils::fail(std::move(context).error().message);
  auto done = co_await step(std::move(context).value(), std::move(sources), std::move(instance), std::move(client));
  if (!done) co_return utils::fail(std::move(done).error().message);
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> forge_jar_download(
    shell::AppHandle app, std::filesystem::path libraries, tasks::net::SourcePriority sources, std::string game_version,
    ModLoader loader, std::vector<tasks::PTaskParam>& downloads) {
  std::vector<tasks::net::DownloadParam> queued;
  auto done = co_await add_forge_installer_download(app.runtime().executor(), std::move(libraries), std::move(sources),
                                                    std::move(game_version), std::move(loader), queued);
  if (!done) co_return utils::fail(std::move(done).error());
  for (auto& task : as_task_params(std::move(queued))) downloads.push_back(std::move(task));
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> neoforge_jar_download(
    shell::AppHandle, std::filesystem::path libraries, tasks::net::SourcePriority sources, std::string,
    ModLoader loader, std::vector<tasks::PTaskParam>& downloads) {
  std::vector<tasks::net::DownloadParam> queued;
  auto done = queue_neoforge_installer_download(libraries, sources, loader.version, queued);
  if (!done) co_return utils::fail(std::move(done).error());
  for (auto& task : as_task_params(std::move(queued))) downloads.push_back(std::move(task));
  co_return utils::ok;
}

}  // namespace

void register_forge_installers(LoaderInstallers& installers) {
  installers.forge = run_step<&forge_installer>;
  installers.neoforge = run_step<&neoforge_installer>;
  installers.optifine = run_step<&optifine_installer>;
  installers.forge_installer_download = forge_jar_download;
  installers.neoforge_installer_download = neoforge_jar_download;
  installers.strip_jar_mods_toml = [](const std::filesystem::path& jar) { return strip_jar_mods_toml(jar); };
}

}  // namespace olvex::instance::helpers::loader
