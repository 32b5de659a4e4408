#include "instance/helpers/loader/installer_context.hpp"

#include <array>

#include "instance/helpers/loader/forge_profile.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "instance/helpers/paths.hpp"
#include "instance/models/instance_error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers::loader {
namespace {

// A coroutine of its own, so that nothing of the caller's lambda is needed once it runs.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> schedule_on(
    tasks::TaskMonitor* monitor, std::string name, std::vector<tasks::PTaskParam> params) {
  auto scheduled = co_await tasks::schedule_progressive_task_group_fn(*monitor, std::move(name), std::move(params), true);
  if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
  co_return std::move(scheduled->task_group);
}

}  // namespace

utils::Result<InstallerContext, utils::OlvexError> make_installer_context(launcher_config::ManagedLauncherConfig* config,
                                                                          const Instance& instance,
                                                                          tasks::TaskMonitor& monitor,
                                                                          boost::asio::any_io_executor executor) {
  constexpr std::array kinds{InstanceSubdirType::Root, InstanceSubdirType::Libraries};
  auto paths = get_instance_subdir_paths(config, instance, kinds);
  if (!paths || paths->size() != 2) return utils::fail(utils::OlvexError(InstanceError::InvalidSourcePath));
  InstallerContext context;
  context.schedule = [monitor = &monitor](std::string name, std::vector<tasks::PTaskParam> params) {
    return schedule_on(monitor, std::move(name), std::move(params));
  };
  context.mark_finished = [&monitor](std::string_view name) { tasks::mark_group_finished(monitor, name); };
  context.executor = std::move(executor);
  context.root = (*paths)[0];
  context.libraries = (*paths)[1];
  return context;
}

utils::Result<InstallerContext, utils::OlvexError> make_installer_context(const shell::AppHandle& app,
                                                                          const Instance& instance) {
  return make_installer_context(app.try_state<launcher_config::ManagedLauncherConfig>(), instance,
                                app.state<tasks::TaskMonitor>(), app.runtime().executor());
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> schedule_loader_group(
    const InstallerContext& context, std::string_view kind, const Instance& instance,
    std::vector<tasks::PTaskParam> downloads) {
  co_return co_await context.schedule(loader_group_name(kind, instance.id), std::move(downloads));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> finish_fetch_step(
    const InstallerContext& context, const Instance& instance, std::string_view kind,
    utils::Result<std::vector<tasks::net::DownloadParam>, utils::OlvexError> fetch) {
  if (!fetch) co_return utils::fail(std::move(fetch).error());
  auto scheduled = co_await schedule_loader_group(context, kind, instance, as_task_params(std::move(fetch).value()));
  if (!scheduled) co_return utils::fail(std::move(scheduled).error());
  co_return utils::ok;
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> finish_install_step(
    const InstallerContext& context, const Instance& instance, version::McClientInfo client,
    std::optional<version::McClientInfo> backup, std::string_view kind,
    utils::Result<std::vector<tasks::net::DownloadParam>, utils::OlvexError> downloads) {
  if (!downloads) co_return utils::fail(std::move(downloads).error());
  std::vector<tasks::PTaskParam> tasks = as_task_params(std::move(downloads).value());
  dedupe_downloads_by_destination(tasks);
  if (backup) client = std::move(*backup);
  if (auto written = utils::write_file_atomically(instance_version_json_path(instance),
                                                  client_info_to_pretty_json(client), *context.ops);
      !written) {
    co_return utils::fail(utils::OlvexError(written.error().to_string()));
  }
  co_return co_await schedule_loader_group(context, kind, instance, std::move(tasks));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> run_jar_install_steps(const InstallerContext& context,
                                                                                    const Instance& instance,
                                                                                    version::McClientInfo client,
                                                                                    JarInstallSteps steps) {
  std::optional<version::McClientInfo> backup;
  if (find_patch(client, steps.patch_id) != nullptr) backup = client;
  auto installer = library_file(context.libraries, steps.installer_coordinate);
  if (!installer) co_return utils::fail(std::move(installer).error());
  auto binpatch = library_file(context.libraries, steps.binpatch_coordinate);
  if (!binpatch) co_return utils::fail(std::move(binpatch).error());

  if (!is_valid_zip_file(*installer)) {
    remove_ignoring_errors(*installer, *context.ops);
    std::vector<tasks::net::DownloadParam> fetch;
    auto queued = co_await steps.fetch(fetch);
    if (!queued) co_return utils::fail(std::move(queued).error());
    co_return co_await finish_fetch_step(context, instance, kLoaderInstallerGroup, std::move(fetch));
  }
  auto downloads = steps.install(client, *installer, *binpatch);
  auto done = co_await finish_install_step(context, instance, std::move(client), std::move(backup),
                                           steps.libraries_kind, std::move(downloads));
  if (!done) co_return utils::fail(std::move(done).error());
  co_return utils::ok;
}

std::vector<tasks::PTaskParam> as_task_params(std::vector<tasks::net::DownloadParam> downloads) {
  std::vector<tasks::PTaskParam> params;
  params.reserve(downloads.size());
  for (tasks::net::DownloadParam& download : downloads) {
    params.push_back(tasks::PTaskParam::of(tasks::DownloadParam(std::move(download))));
  }
  return params;
}

void remove_ignoring_errors(const std::filesystem::path& path, utils::FileOps& ops) { (void)ops.remove(path); }

}  // namespace olvex::instance::helpers::loader
