#include "lib/loader_services.hpp"

#include "instance/commands/library_download_planner.hpp"
#include "instance/helpers/loader/forge_installers.hpp"
#include "instance/helpers/loader/loader_installers.hpp"
#include "instance/helpers/loader/loader_services.hpp"
#include "instance/helpers/loader_lifecycle/loader_into_instance.hpp"
#include "launch/helpers/command_generator/launch_rules.hpp"
#include "launch/helpers/file_validator/file_checks.hpp"
#include "launch/java/app_game_version_order.hpp"
#include "launch/java/java_selection.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/launcher_config.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "resource/helpers/version_packs.hpp"
#include "shell/app_handle.hpp"

namespace olvex::lib {

namespace loader = instance::helpers::loader;

namespace {

boost::asio::awaitable<utils::Result<std::filesystem::path, utils::OlvexError>> choose_loader_java(
    shell::AppHandle app, instance::Instance instance, std::int32_t major) {
  const launcher_config::GameConfig global =
      launcher_config::get_global_game_config(app.state<launcher_config::ManagedLauncherConfig>());
  const launcher_config::GameConfig settings = launcher_config::effective_game_config(
      global, instance.use_spec_game_config, instance.spec_game_config, instance.isolation_locked);
  launch::java::JavaList list;
  {
    auto locked = app.state<launcher_config::java::ManagedJavaList>().lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    list = **locked;
  }
  launch::java::AppGameVersionOrder order(app);
  auto chosen = co_await launch::java::select_java_for_version(order, settings, list, instance, major);
  if (!chosen) co_return utils::fail(std::move(chosen).error());
  co_return std::filesystem::path(chosen->exec_path);
}

boost::asio::awaitable<utils::Result<std::vector<loader::ProjectVersionPack>, utils::OlvexError>> project_versions(
    shell::AppHandle app, std::string project_id, std::string mod_loader, std::vector<std::string> game_versions) {
  // Named, not temporaries in the awaited call: GCC 12 destroys those too early.
  resource::models::OtherResourceVersionPackQuery query{std::move(project_id), std::move(mod_loader),
                                                        std::move(game_versions)};
  auto asking = resource::helpers::modrinth_project_versions(app, std::move(query));
  auto packs = co_await std::move(asking);
  if (!packs) co_return utils::fail(std::move(packs).error());
  std::vector<loader::ProjectVersionPack> out;
  for (resource::models::OtherResourceVersionPack& pack : *packs) {
    loader::ProjectVersionPack converted{std::move(pack.name), {}};
    for (resource::models::OtherResourceFileInfo& file : pack.items) {
      converted.items.push_back({std::move(file.release_type), std::move(file.file_date), std::move(file.download_url),
                                 std::move(file.sha1), std::move(file.file_name)});
    }
    out.push_back(std::move(converted));
  }
  co_return out;
}

// The libraries a new instance still lacks: those that apply here and are missing or fail their
// SHA-1, as the launch's own file check finds them.
boost::asio::awaitable<utils::Result<std::vector<tasks::net::DownloadParam>, std::string>> plan_library_downloads(
    tasks::net::SourcePriority sources, std::filesystem::path libraries, instance::version::McClientInfo client) {
  launch::LibraryCheck check{.libraries_dir = std::move(libraries), .order = std::move(sources), .verify = true,
                             .parallelism = 0};
  std::vector<launch::DownloadsArtifact> items = launch::client_library_items(client, launch::current_rule_system());
  auto checking = launch::validate_client_libraries(std::move(items), std::move(check));
  co_return co_await std::move(checking);
}

boost::asio::awaitable<utils::Result<std::vector<loader::ModLoaderResourceInfo>, utils::OlvexError>> loader_versions(
    shell::AppHandle app, std::string game_version, instance::ModLoaderType kind) {
  auto listing = resource::helpers::loader_meta::loader_version_list_body(
      app.state<launcher_config::ManagedLauncherConfig>(), app.state<tasks::net::HttpClient>(), std::move(game_version),
      kind);
  co_return co_await std::move(listing);
}

}  // namespace

void register_loader_services(shell::AppHandle& app) {
  loader::LoaderInstallers installers;
  loader::register_forge_installers(installers);
  app.manage(std::move(installers));
  app.manage(loader::LoaderJavaChoice{&choose_loader_java});
  app.manage(loader::ModrinthVersionLookup{&project_versions});
  app.manage(instance::commands::LibraryDownloadPlanner{&plan_library_downloads});
  app.manage(instance::helpers::loader_lifecycle::LoaderVersionLookup{&loader_versions});
}

}  // namespace olvex::lib
