#pragma once
// Whether the platform (CurseForge or Modrinth) of a followed modpack offers a newer file of it
// for the instance's game version and loader, as an update target with an archive source.
// The platform clients sit above the instance code, so they install the lookup here as a hook
// when the application is set up; without it the lookup answers "NO_DOWNLOAD_API".

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

using PlatformUpdateResult = utils::Result<std::optional<UpdateSource>, utils::OlvexError>;

// Managed state: the platform half of the lookup.
struct PlatformUpdateLookup {
  std::function<boost::asio::awaitable<PlatformUpdateResult>(shell::AppHandle app, InstanceOrigin origin,
                                                             OtherResourceSource platform)>
      find;
};

// None when nothing newer is offered; the version-pack fetch's errors unchanged;
// "MODPACK_UPDATE_REMOTE_INVALID" for an offered file without download address or SHA-1.
boost::asio::awaitable<PlatformUpdateResult> find_platform_update(shell::AppHandle app, InstanceOrigin origin,
                                                                  OtherResourceSource platform);

}  // namespace olvex::instance::modpack_update::sources
