#include "launcher_update/update_install.hpp"

#include <unistd.h>

#include <mutex>
#include <system_error>

#include "launcher_config/managed_config.hpp"
#include "launcher_config/update_helpers.hpp"
#include "launcher_update/script_watch.hpp"
#include "launcher_update/update_check.hpp"
#include "launcher_update/update_leftovers.hpp"
#include "launcher_update/update_script.hpp"
#include "launcher_update/update_staging.hpp"
#include "platform/app_paths.hpp"
#include "platform/private_folder.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/atomic_file.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::launcher_update {
namespace {

namespace fs = std::filesystem;

utils::OlvexError fetch_error() { return utils::OlvexError(utils::LauncherConfigError::FetchError); }

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

utils::Result<void, utils::OlvexError> stage(const InstallPlan& plan, const fs::path& target, utils::FileOps& ops) {
  if (!plan.sha256) return utils::fail(fetch_error());
  auto staged = stage_update_file(plan.downloaded, target, *plan.sha256, ops);
  if (staged) return utils::ok;
  if (staged.error().fault == StageFault::Write) return utils::fail(utils::OlvexError(staged.error().io));
  return utils::fail(fetch_error());
}

utils::Result<std::optional<long>, utils::OlvexError> install_portable(const InstallPlan& plan, utils::FileOps& ops) {
  fs::path new_file = plan.executable;
  new_file += kNewFileSuffix;
  OLVEX_CHECK(stage(plan, new_file, ops));
  if (plan.on_staged) plan.on_staged();
  const fs::path script = plan.app_cache_dir / kUpdateScriptName;
  auto written = utils::write_file_atomically(script, update_shell_script(), ops);
  if (!written) {
    (void)ops.remove(new_file);
    return utils::fail(utils::OlvexError(written.error()));
  }
  auto lock = open_script_lock(plan.app_cache_dir);
  if (!lock) {
    (void)ops.remove(new_file);
    return utils::fail(utils::OlvexError(lock.error()));
  }
  const auto argv = update_shell_arguments(script.string(), plan.pid, new_file.string(), plan.executable.string(),
                                           plan.restart);
  // The launcher's own descriptor of the lock closes on return; the script keeps its own.
  auto started = start_detached(argv, (plan.app_cache_dir / kUpdateLogName).string(), lock->get());
  if (!started) {
    (void)ops.remove(new_file);
    return utils::fail(utils::OlvexError(started.error()));
  }
  return std::optional<long>(*started);
}

utils::Result<std::optional<long>, utils::OlvexError> install_with_installer(const InstallPlan& plan,
                                                                            utils::FileOps& ops) {
  if (!plan.restart) return std::optional<long>();
  const fs::path folder = plan.app_cache_dir / kInstallerFolderName;
  if (auto made = utils::create_dir_all(folder, ops); !made) return utils::fail(utils::OlvexError(made.error()));
  if (auto narrowed = platform::narrow_to_private_folder(folder); !narrowed) {
    return utils::fail(utils::OlvexError(narrowed.error()));
  }
  const fs::path installer = folder / plan.downloaded.filename();
  OLVEX_CHECK(stage(plan, installer, ops));
  auto started = start_detached({installer.string()}, "");
  if (!started) {
    (void)ops.remove(installer);
    return utils::fail(utils::OlvexError(started.error()));
  }
  return std::optional<long>(*started);
}

}  // namespace

utils::Result<std::optional<long>, utils::OlvexError> run_install(const InstallPlan& plan, utils::FileOps& ops) {
  if (!names_regular_file(plan.downloaded)) return utils::fail(fetch_error());
  return plan.is_portable ? install_portable(plan, ops) : install_with_installer(plan, ops);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_launcher_update(
    const shell::AppHandle& app, std::string downloaded_filename, bool restart) {
  auto config = launcher_config::get_launcher_config(app);
  if (!config) co_return utils::fail(std::move(config).error());
  // Only a name inside the download cache folder: nothing else there may be started.
  if (!launcher_config::is_plain_file_name(downloaded_filename)) co_return utils::fail(fetch_error());
  InstallPlan plan;
  plan.downloaded = config->download.cache.directory / downloaded_filename;
  plan.is_portable = config->basic_info.is_portable;
  plan.restart = restart;
  plan.pid = static_cast<long>(::getpid());
  if (!names_regular_file(plan.downloaded)) co_return utils::fail(fetch_error());
  std::error_code ec;
  plan.executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) co_return utils::fail(utils::OlvexError(utils::IoError::from_error_code(ec)));
  if (plan.is_portable || restart) {
    auto cache = app.paths().app_cache_dir();
    if (!cache) co_return utils::fail(utils::OlvexError(cache.error()));
    plan.app_cache_dir = std::move(*cache);
  }
  {
    UpdateDigests& digests = update_digests(app);
    std::lock_guard lock(digests.mutex);
    if (auto it = digests.by_file_name.find(downloaded_filename); it != digests.by_file_name.end()) {
      plan.sha256 = it->second;
    }
  }
  ScriptWatch& watch = script_watch(app);
  const bool waits = plan.is_portable;
  plan.on_staged = [&watch] { watch.end_waiting(); };
  // The copy reads and hashes the whole file: the blocking pool's work, not a worker's.
  auto job = [plan = std::move(plan), &watch, waits] {
    std::lock_guard installing(watch.installing);
    auto installed = run_install(plan);
    if (installed && *installed) watch.watch(**installed, waits);
    return installed;
  };
  auto installed = co_await runtime::run_blocking(std::move(job));
  if (!installed) co_return utils::fail(std::move(installed).error());
  if (restart && *installed) app.request_exit(0);
  co_return utils::ok;
}

}  // namespace olvex::launcher_update
