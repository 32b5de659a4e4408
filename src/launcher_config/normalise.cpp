#include "launcher_config/normalise.hpp"

#include <system_error>

#include "launcher_config/backgrounds.hpp"
#include "launcher_config/platform_paths.hpp"
#include "launcher_config/portable_archive.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_config {

namespace {

constexpr std::string_view kMinecraftFolder = ".minecraft";

utils::Result<void, utils::OlvexError> settle_cache_directory(Cache& cache, const NormaliseContext& context) {
  if (!cache.directory.empty() && utils::create_dir_all(cache.directory)) return utils::ok;
  if (!context.app_cache_dir) return utils::fail(utils::OlvexError(context.app_cache_dir.error()));
  cache.directory = *context.app_cache_dir / "Download";
  OLVEX_CHECK(utils::create_dir_all(cache.directory));
  return utils::ok;
}

void fill_game_directories(std::vector<GameDirectory>& directories, const NormaliseContext& context) {
  if (directories.empty()) {
    if (context.portable) {
      directories.push_back({std::string(kCurrentDirName), {}});
    } else {
      directories.push_back({std::string(kAppDataSubdirName), join_for(context.profile, context.app_data_dir, kMinecraftFolder)});
    }
    directories.push_back({std::string(kOfficialDirName), official_game_dir(context)});
  }
  for (GameDirectory& entry : directories) {
    if (entry.name == kCurrentDirName) entry.dir = join_for(context.profile, context.launcher_dir, kMinecraftFolder);
    if (entry.name == kCurrentDirName || entry.name == kAppDataSubdirName) {
      std::error_code ec;
      if (!std::filesystem::exists(entry.dir, ec)) (void)utils::create_dir_all(entry.dir);
    }
  }
}

}  // namespace

std::filesystem::path official_game_dir(const NormaliseContext& context) {
  if (context.official_base && !context.official_base->empty()) {
    return join_for(context.profile, *context.official_base, kMinecraftFolder);
  }
  if (context.profile.os_name == "windows") return std::filesystem::path(R"(C:\Users\Default\AppData\Roaming\.minecraft)");
  return std::filesystem::path("/etc/skel/.minecraft");
}

BasicInfoSources basic_info_sources(const NormaliseContext& context) {
  BasicInfoSources sources{.profile = context.profile,
                           .app_version = context.app_version,
                           .platform_version = context.platform_version,
                           .exe_path = context.exe_path,
                           .is_portable = context.portable,
                           .temp_dir = context.temp_dir,
                           .cache_dir = std::nullopt};
  if (context.app_cache_dir) sources.cache_dir = *context.app_cache_dir;
  return sources;
}

utils::Result<void, utils::OlvexError> post_load_launcher_config(LauncherConfig& config,
                                                                 const NormaliseContext& context) {
  OLVEX_CHECK(settle_cache_directory(config.download.cache, context));
  const BackgroundLister lister = context.list_backgrounds
                                      ? context.list_backgrounds
                                      : BackgroundLister([&] { return list_custom_backgrounds(context.app_data_dir); });
  normalise_background(config.appearance.background, lister, context.random_index);
  fill_game_directories(config.local_game_directories, context);
  if (context.portable) (void)extract_portable_archive(context.exe_path, context.app_data_dir);
  config.discover_source_endpoints = default_discover_sources();
  config.basic_info = collect_basic_info(basic_info_sources(context));
  return utils::ok;
}

}  // namespace olvex::launcher_config
