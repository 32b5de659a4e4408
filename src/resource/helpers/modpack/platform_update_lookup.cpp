/*
 * Asks the platform's version packs for an update to an installed pack and reshapes the chosen
 * file into an archive update source. The lookup reaches the instance code as a function pointer
 * in the app's managed state.
 */
#include "resource/helpers/modpack/platform_update_lookup.hpp"

#include "resource/helpers/version_packs.hpp"

namespace olvex::resource::helpers::modpack {

namespace sources = instance::modpack_update::sources;

boost::asio::awaitable<sources::PlatformUpdateResult> find_platform_update_on_platform(
    shell::AppHandle app, instance::InstanceOrigin origin, instance::OtherResourceSource platform) {
  // The strings are moved out of `origin`, so it must not be read after this call.
  auto candidate = co_await fetch_resource_version_packs_for_update(std::move(app), platform, std::move(origin.project_id),
                                                                     std::move(origin.game_version), origin.loader_type,
                                                                     std::move(origin.version_id));
  if (!candidate) co_return utils::fail(std::move(candidate).error());
  // Finding no candidate is a success holding an empty optional, kept apart from the failure
  // above.
  if (!*candidate) co_return std::optional<sources::UpdateSource>();
  sources::UpdateSource update;
  update.version_id = std::move((*candidate)->file_id);
  update.label = std::move((*candidate)->name);
  update.source = sources::UpdateSource::Archive{std::move((*candidate)->download_url), std::move((*candidate)->sha1)};
  co_return std::optional<sources::UpdateSource>(std::move(update));
}

void install_platform_update_lookup(const shell::AppHandle& app) {
  app.manage(sources::PlatformUpdateLookup{&find_platform_update_on_platform});
}

}  // namespace olvex::resource::helpers::modpack
