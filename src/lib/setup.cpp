#include "lib/setup.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/acceleration_commands.hpp"
#include "accelerator/ipv6/ipv6_commands.hpp"
#include "accelerator/system_proxy.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/local_auth_server.hpp"
#include "instance/helpers/mods/local_mod_translations.hpp"
#include "instance/helpers/versions_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_publish/finish/published_files.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "launch/helpers/playtime_sync/playtime_sync.hpp"
#include "launch/helpers/process_monitor/running_games.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "launcher_config/setup.hpp"
#include "launcher_update/update_leftovers.hpp"
#include "lib/background_tasks.hpp"
#include "lib/invoke_refresh.hpp"
#include "lib/loader_services.hpp"
#include "lib/tray_popup.hpp"
#include "platform/app_paths.hpp"
#include "resource/helpers/local_mods/mod_lookups.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "resource/helpers/modpack/archive_update_reader.hpp"
#include "resource/helpers/modpack/local_archive_inspection.hpp"
#include "resource/helpers/modpack/pack_manifest_entry.hpp"
#include "resource/helpers/modpack/platform_update_lookup.hpp"
#include "resource/helpers/modpack/preview_download_lister.hpp"
#include "platform/environment.hpp"
#include "platform/process_start.hpp"
#include "platform/secret_store.hpp"
#include "platform/system_resources.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge/bridge_descriptor.hpp"
#include "shell/bridge/launch_mode.hpp"
#include "shell/deep_link.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/net/configured_clients.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/shared_clients.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "utils/interrupted_saves.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/launcher_log_files.hpp"
#include "utils/logging/logger.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::lib {
namespace {

constexpr std::string_view kLogTarget = "app_lib";

using StepResult = utils::Result<void, std::string>;

StepResult fix_app_data_dir(SetupContext& context) {
  auto dir = context.app.paths().app_data_dir();
  if (!dir) return utils::fail(std::move(dir).error());
  if (!context.data_dir->set(std::move(*dir))) return utils::fail(std::string("APP_DATA_DIR initialization failed"));
  return utils::ok;
}

StepResult register_launcher_logging(SetupContext& context) {
  auto log_dir = context.app.paths().app_log_dir();
  if (!log_dir) return utils::fail(std::move(log_dir).error());
  auto launcher_dir = utils::logging::get_launcher_log_dir(*log_dir);
  if (!launcher_dir) return utils::fail(olvex_message(launcher_dir.error()));
  if (!context.configure_logging) return utils::ok;
  // The logger lives as long as the process; the application may go first.
  shell::WeakAppHandle weak(context.app);
  auto emit = [weak](std::string_view event, std::string payload_json) {
    auto app = weak.lock();
    if (!app) return;
    auto payload = json::parse(payload_json);
    if (payload) app->emit(event, std::move(*payload));
  };
  if (auto configured = utils::logging::setup_launcher_logging(*launcher_dir, std::move(emit)); !configured) {
    return utils::fail("Failed to setup log plugin: " + configured.error().message);
  }
  return utils::ok;
}

StepResult load_launcher_config(SetupContext& context) {
  auto loaded = launcher_config::load_launcher_config_for_setup(context.app.paths(), context.data_dir->get());
  if (!loaded) return utils::fail(std::move(loaded).error().message);
  const auto& basic = loaded->config.basic_info;
  context.values.launcher_version = basic.launcher_version;
  context.values.platform = basic.platform;
  context.values.exe_sha256 = basic.exe_sha256;
  context.values.auto_purge_launcher_logs = loaded->config.general.advanced.auto_purge_launcher_logs;
  launcher_config::manage_launcher_config(context.app, std::move(*loaded));
  return utils::ok;
}

// The folders this launcher writes its own files to with atomic saves.
std::vector<std::filesystem::path> owned_folders(SetupContext& context) {
  const platform::AppPaths& paths = context.app.paths();
  std::vector<std::filesystem::path> folders{context.data_dir->get()};
  for (auto dir : {paths.app_local_data_dir(), paths.app_config_dir(), paths.app_cache_dir()}) {
    if (dir) folders.push_back(std::move(*dir));
  }
  if (const auto* site = context.app.try_state<launcher_config::LauncherConfigSite>()) {
    folders.push_back(site->config_path.parent_path());
  }
  if (!context.app.core()->window_state_dir.empty()) folders.push_back(context.app.core()->window_state_dir);
  if (auto descriptor = shell::bridge::descriptor_path(platform::process_environment(), paths)) {
    folders.push_back(descriptor->parent_path());
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

// The version folders of the configured game directories, where the instance files (its
// "olvexcfg.json" among them) are saved atomically too.
std::vector<std::filesystem::path> instance_folders(SetupContext& context) {
  std::vector<std::filesystem::path> folders;
  auto* managed = context.app.try_state<launcher_config::ManagedLauncherConfig>();
  if (managed == nullptr) return folders;
  auto config = launcher_config::get_launcher_config(*managed);
  if (!config) return folders;
  for (const launcher_config::GameDirectory& directory : config->local_game_directories) {
    const std::filesystem::path versions = directory.dir / "versions";
    const auto names = instance::helpers::version_entry_names(versions);
    if (!names) continue;
    for (const std::string& name : *names) {
      std::error_code type_error;
      std::filesystem::path folder = versions / name;
      if (std::filesystem::is_directory(folder, type_error)) folders.push_back(std::move(folder));
    }
  }
  return folders;
}

// A save cut short by a kill or a power cut leaves its temporary file behind for good; one
// older than this process is no save of its own. Never a reason to stop the start.
StepResult remove_interrupted_saves(SetupContext& context) {
  // A self-update killed while it staged its copy leaves that beside the executable.
  const platform::AppPaths& paths = context.app.paths();
  if (auto cache = paths.app_cache_dir()) {
    for (const std::filesystem::path& removed : launcher_update::remove_update_leftovers(paths.executable_path(), *cache)) {
      OLVEX_LOG_INFO(kLogTarget, "Removed the copy of an interrupted launcher update: {}", removed.string());
    }
  }
  const auto started = platform::process_start_time();
  if (!started) return utils::ok;
  // The start is known to about a second (the boot time is kept in whole seconds).
  const auto before = *started - std::chrono::seconds(2);
  std::vector<std::filesystem::path> folders = owned_folders(context);
  std::vector<std::filesystem::path> instances = instance_folders(context);
  folders.insert(folders.end(), std::make_move_iterator(instances.begin()), std::make_move_iterator(instances.end()));
  for (const std::filesystem::path& folder : folders) {
    for (const std::filesystem::path& removed : utils::remove_interrupted_saves(folder, before)) {
      OLVEX_LOG_INFO(kLogTarget, "Removed the temporary file of an interrupted save: {}", removed.string());
    }
  }
  return utils::ok;
}

StepResult register_resource_acceleration(SetupContext& context) {
  accelerator::manage_resource_acceleration(context.app);
  return utils::ok;
}

// A run that ended while acceleration was on left the system proxy pointing at a proxy that is
// gone; its record puts the values back before any command can start acceleration again.
StepResult recover_system_proxy(SetupContext& context) {
  accelerator::recover_system_proxy_at_startup(context.app);
  return utils::ok;
}

StepResult register_ipv6_service(SetupContext& context) {
  accelerator::ipv6::manage_ipv6_service(context.app);
  return utils::ok;
}

StepResult prepare_tray_popup(SetupContext& context) {
  prepare_tray_popup_window(context.app);
  return utils::ok;
}

// The token key lives in the desktop's keyring, or beside the configuration file where none
// answers; the store in the data folder. The sign-in
// and platform services of this build stand beside the store unless some are registered already.
StepResult load_account_store(SetupContext& context) {
  context.app.managed().emplace<account::AccountServices>();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return account::open_account_store(context.app, context.data_dir->get(),
                                     launcher_config::get_launcher_config_path(context.app).parent_path(), now.count(),
                                     &platform::session_secret_store());
}

StepResult register_instance_map(SetupContext& context) {
  // Empty on purpose: the instance refresh among the background tasks fills it.
  context.app.managed().emplace<instance::ManagedInstanceMap>();
  register_invoke_refresh(context.app);
  return utils::ok;
}

StepResult register_java_list(SetupContext& context) {
  // Empty on purpose: the Java discovery among the background tasks fills it.
  context.app.managed().emplace<launcher_config::java::ManagedJavaList>();
  return utils::ok;
}

StepResult register_mod_database(SetupContext& context) {
  // Empty on purpose: the built-in mod database among the background tasks fills it.
  context.app.managed().emplace<resource::helpers::mod_db::ManagedModDataBase>();
  return utils::ok;
}

StepResult register_loader_slots(SetupContext& context) {
  register_loader_services(context.app);
  return utils::ok;
}

StepResult register_launch_queue(SetupContext& context) {
  context.app.managed().emplace<launch::ManagedLaunchingQueue>();
  auto& queue = context.app.state<launch::ManagedLaunchingQueue>();
  // Modpack work leaves an instance alone while its game is being launched or runs.
  instance::modpack_update::RunningGameCheck check;
  check.with_launching_states =
      [&queue](const instance::modpack_update::RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    auto launching = queue.lock();
    if (!launching) return utils::fail(olvex_message(launching.error()));
    std::vector<instance::modpack_update::LaunchingEntry> entries;
    entries.reserve((*launching)->size());
    for (const launch::LaunchingState& state : **launching) {
      entries.push_back({state.selected_instance.id, state.pid, state.id});
    }
    visit(entries);
    return utils::ok;
  };
  context.app.manage(std::move(check));
  // The platform client's play-time claims send the queued play time first.
  // The presence reports name the newest running game.
  context.app.manage(account::helpers::vkelm::VkelmLaunchHook{
      [](shell::AppHandle app) -> boost::asio::awaitable<void> { (void)co_await launch::sync_playtime_queue(app); },
      [] { return launch::newest_running_game_name(); }});
  // The platforms' newer modpack files, for the channel sources below the platform clients.
  resource::helpers::modpack::install_platform_update_lookup(context.app);
  // Modpack archives of an update, read by the platform half for the channel sources.
  resource::helpers::modpack::install_archive_reader(context.app);
  // Staged local archives told apart by the same reading, for the local archive staging.
  resource::helpers::modpack::install_local_archive_inspector(context.app);
  // Pack manifests read out of archive entries, for the range reads of the update planning.
  resource::helpers::modpack::install_pack_manifest_parser(context.app);
  // The downloads a pack manifest names, for the update preview by range reads.
  resource::helpers::modpack::install_preview_download_lister(context.app);
  // An update's commit keeps the text baselines of the files it installs as publishing does.
  instance::modpack_publish::finish::install_published_text_baselines_cache();
  return utils::ok;
}

// The download engine's runner, with clients of its own built from the configuration: the
// monitor is created before the shared clients are, and the engine needs a client that follows
// redirects and one that never does.
utils::Result<std::shared_ptr<tasks::DownloadRunner>, std::string> download_runner(SetupContext& context) {
  using tasks::net::SharedClientKind;
  auto& config = context.app.state<launcher_config::ManagedLauncherConfig>();
  auto settings = tasks::net::client_settings_from_config(config);
  auto executor = context.app.runtime().executor();
  auto plain = tasks::net::build_shared_client(executor, settings, SharedClientKind::Plain);
  if (!plain) return utils::fail(plain.error().to_string());
  auto no_redirect = tasks::net::build_shared_client(executor, settings, SharedClientKind::NoRedirect);
  if (!no_redirect) return utils::fail(no_redirect.error().to_string());
  tasks::download::DownloadClients clients{std::move(*plain), std::move(*no_redirect)};
  // The order is read for every download, so a change of the strategy takes effect at once.
  auto priority = [&config] { return tasks::net::get_source_priority(config); };
  std::shared_ptr<tasks::DownloadRunner> runner = std::make_shared<tasks::download::EngineDownloadRunner>(
      tasks::download::EngineOptions(std::move(clients), std::move(priority), runtime::real_sleeper()));
  return runner;
}

StepResult load_local_mod_translation_cache(SetupContext& context) {
  using instance::helpers::mods::ManagedLocalModTranslations;
  context.app.managed().emplace<ManagedLocalModTranslations>();
  auto& managed = context.app.state<ManagedLocalModTranslations>();
  managed.data_dir = context.data_dir->get();
  managed.cache = instance::helpers::mods::load_local_mod_translations(managed.data_dir);
  // The enrichment reaches the platforms through this slot: the clients sit in a later module.
  resource::helpers::local_mods::install_local_mod_lookups(context.app);
  return utils::ok;
}

StepResult create_task_monitor(SetupContext& context) {
  auto processors = platform::logical_processor_count();
  if (!processors) return utils::fail(std::move(processors).error());
  if (*processors == 0) return utils::fail(std::string("the system reports no logical processor"));
  // The monitor reads the concurrency and the speed limit from the configuration itself.
  auto runner = download_runner(context);
  if (!runner) return utils::fail(std::move(runner).error());
  tasks::manage_task_monitor(context.app, std::move(*runner));
  return utils::ok;
}

StepResult build_http_clients(SetupContext& context) {
  using tasks::net::SharedClientKind;
  auto settings = tasks::net::client_settings_from_config(context.app.state<launcher_config::ManagedLauncherConfig>());
  auto executor = context.app.runtime().executor();
  auto build = [&](SharedClientKind kind) { return tasks::net::build_shared_client(executor, settings, kind); };

  auto plain = build(SharedClientKind::Plain);
  if (!plain) return utils::fail(plain.error().to_string());
  context.app.manage(std::move(*plain));
  auto campus = build(SharedClientKind::Campus);
  if (!campus) return utils::fail(campus.error().to_string());
  context.app.manage(tasks::net::CampusClient{std::move(*campus)});
  auto no_redirect = build(SharedClientKind::NoRedirect);
  if (!no_redirect) return utils::fail(no_redirect.error().to_string());
  context.app.manage(tasks::net::NoRedirectClient{std::move(*no_redirect)});
  auto api = build(SharedClientKind::Api);
  if (!api) return utils::fail(api.error().to_string());
  context.app.manage(tasks::net::ApiClient{std::move(*api)});
  return utils::ok;
}

// The key pair is started by the server's background task, after start-up: `olvex invoke` and
// `olvex host --no-background` make it on first use, if ever.
StepResult create_local_auth_server(SetupContext& context) {
  auto state = account::init_local_yggdrasil_server();
  if (!state) return utils::fail(std::move(state).error());
  context.app.managed().emplace<account::ManagedLocalYggServerState>(std::move(*state));
  return utils::ok;
}

StepResult start_background(SetupContext& context) {
  // `olvex invoke` and `olvex host --no-background` serve commands without them.
  const auto* mode = context.app.try_state<shell::bridge::LaunchMode>();
  if (mode != nullptr && !mode->background_tasks) return utils::ok;
  // `olvex host` starts them itself once its session hears every event they send.
  if (mode != nullptr && mode->door == shell::bridge::FrontDoor::Host) {
    context.app.manage(shell::bridge::HeldBackgroundStart{
        [values = context.values](const shell::AppHandle& app) { start_background_tasks(app, values); }});
    return utils::ok;
  }
  start_background_tasks(context.app, context.values);
  return utils::ok;
}

StepResult create_tray_icon(SetupContext& context) {
  auto tray = create_launcher_tray_icon(context.app);
  if (!tray) return utils::fail(std::move(tray).error());
  return utils::ok;
}

StepResult register_deep_links(SetupContext& context) {
  if (auto registered = shell::register_deep_link_schemes(context.app, context.app.paths().executable_path());
      !registered) {
    OLVEX_LOG_WARN(kLogTarget, "Failed to register deep links: {}", registered.error());
  }
  return utils::ok;
}

// Rows left without a body wait for their subsystem.
constexpr SetupStep kSteps[] = {
    {"application data directory", fix_app_data_dir},
    {"launcher logging", register_launcher_logging},
    {"launcher configuration", load_launcher_config},
    {"interrupted saves", remove_interrupted_saves},
    {"resource acceleration service", register_resource_acceleration},
    {"system proxy recovery", recover_system_proxy},
    {"IPv6 tunnel service", register_ipv6_service},
    {"tray pop-up window", prepare_tray_popup},
    // Keeps an undecodable store aside ("<name>.corrupt-<unix seconds>") before the defaults are
    // written back, as the configuration does.
    {"account store", load_account_store},
    {"instance map", register_instance_map},
    {"Java list", register_java_list},
    {"mod database", register_mod_database},
    {"task monitor", create_task_monitor},
    {"local mod translation cache", load_local_mod_translation_cache},
    {"HTTP clients", build_http_clients},
    {"launch queue", register_launch_queue},
    {"mod loader services", register_loader_slots},
    {"local authentication server", create_local_auth_server},
    {"background tasks", start_background},
    {"tray icon", create_tray_icon},
    {"deep-link scheme", register_deep_links},
};

}  // namespace

std::span<const SetupStep> setup_steps() { return kSteps; }

std::string skipped_setup_step_line(std::string_view name) {
  return "Set-up step '" + std::string(name) + "' skipped: not built yet";
}

utils::Result<void, std::string> run_setup(shell::AppHandle& app, SetupOptions options) {
  SetupContext context{app, options.data_dir != nullptr ? options.data_dir : &app_data_dir_cell(),
                       options.configure_logging, {}};
  for (const SetupStep& step : setup_steps()) {
    if (step.run == nullptr) {
      OLVEX_LOG_INFO(kLogTarget, "{}", skipped_setup_step_line(step.name));
      continue;
    }
    OLVEX_CHECK(step.run(context));
  }
  return utils::ok;
}

utils::Result<void, std::string> app_setup(shell::AppHandle& app) { return run_setup(app, {}); }

}  // namespace olvex::lib
