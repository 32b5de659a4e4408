/*
 * Defines how a pack's meta information is written as JSON and turns the loader a manifest names
 * into one checked for its game version. Every implementation can pass its parsed loader straight
 * in, failed or not.
 */
#include "instance/helpers/modpack/modpack_manifest.hpp"

#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::modpack {

OLVEX_RECORD_DEFINE(ModpackMetaInfo, "ModpackMetaInfo", Lenient, field("name", &ModpackMetaInfo::name, Required),
                    field("version", &ModpackMetaInfo::version, Optional),
                    field("description", &ModpackMetaInfo::description, Optional),
                    field("author", &ModpackMetaInfo::author, Optional),
                    field("modpackSource", &ModpackMetaInfo::modpack_source, Required),
                    field("clientVersion", &ModpackMetaInfo::client_version, Required),
                    field("modLoader", &ModpackMetaInfo::mod_loader, Optional));

boost::asio::awaitable<utils::Result<std::optional<ModLoader>, utils::OlvexError>> resolved_pack_loader(
    shell::AppHandle app, std::string game_version, utils::Result<PackLoader, InstanceError> loader) {
  // Ends before the version list is consulted, so a pack without a loader still yields its other
  // meta information.
  if (!loader) co_return std::optional<ModLoader>();
  ModLoader named{ModLoaderStatus::Installed, loader->type, std::move(loader->version), std::nullopt};
  // Unlike the missing loader above, a failed lookup is passed on, so callers can tell "none
  // named" from "named but not resolved".
  auto resolving = loader_lifecycle::resolve_modpack_loader(std::move(game_version), std::move(named), app);
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return utils::fail(std::move(resolved).error());
  co_return std::optional<ModLoader>(std::move(*resolved));
}

}  // namespace olvex::instance::helpers::modpack
