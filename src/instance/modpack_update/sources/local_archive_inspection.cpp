/*
 * Runs the installed archive inspector on the blocking pool, or fails with a fixed text when none
 * is installed.
 */
#include "instance/modpack_update/sources/local_archive_inspection.hpp"

#include <utility>

#include "runtime/blocking_pool.hpp"

namespace olvex::instance::modpack_update::sources {

boost::asio::awaitable<utils::Result<LocalArchiveInfo, utils::OlvexError>> inspect_local_archive(
    shell::AppHandle app, std::filesystem::path archive) {
  auto* inspector = app.try_state<LocalArchiveInspector>();
  if (inspector == nullptr || !inspector->inspect) {
    co_return utils::fail(utils::OlvexError(std::string(kNoArchiveInspector)));
  }
  // The job owns copies of the function and the path, so it borrows nothing from the managed state
  // or this coroutine.
  auto job = [inspect = inspector->inspect, archive = std::move(archive)] { return inspect(archive); };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::modpack_update::sources
