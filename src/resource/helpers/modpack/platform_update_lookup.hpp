#pragma once
// The platform half of the modpack update lookup: the platform's version packs for the
// instance's game version, the file to offer among them, and that file as an update target.

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/sources/platform_update.hpp"
#include "shell/app_handle.hpp"

namespace olvex::resource::helpers::modpack {

boost::asio::awaitable<instance::modpack_update::sources::PlatformUpdateResult> find_platform_update_on_platform(
    shell::AppHandle app, instance::InstanceOrigin origin, instance::OtherResourceSource platform);

// Installs the lookup above as the instance code's hook.
void install_platform_update_lookup(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::modpack
