/*
 * Forwards a platform update query to the installed lookup hook, or answers with the missing-API
 * error when there is none.
 */
#include "instance/modpack_update/sources/platform_update.hpp"

#include "utils/core_error_codes.hpp"

namespace olvex::instance::modpack_update::sources {

boost::asio::awaitable<PlatformUpdateResult> find_platform_update(shell::AppHandle app, InstanceOrigin origin,
                                                                  OtherResourceSource platform) {
  auto* lookup = app.try_state<PlatformUpdateLookup>();
  if (lookup == nullptr || !lookup->find) co_return utils::fail(utils::OlvexError(utils::ResourceError::NoDownloadApi));
  // The copy lives in this coroutine's frame until the awaited lookup ends, as a capturing
  // coroutine lambda requires.
  auto find = lookup->find;
  co_return co_await find(std::move(app), std::move(origin), platform);
}

}  // namespace olvex::instance::modpack_update::sources
