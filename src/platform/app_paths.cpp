#include "platform/app_paths.hpp"

#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/executable_path.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_value(const Environment& env, std::string_view name) {
  const auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  fs::path home(found->pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

}  // namespace

AppPaths::AppPaths(const Environment& env, fs::path executable, std::string identifier,
                   std::optional<fs::path> fallback_home)
    : home_(absolute_value(env, "HOME")),
      data_home_(absolute_value(env, "XDG_DATA_HOME")),
      cache_home_(absolute_value(env, "XDG_CACHE_HOME")),
      config_home_(absolute_value(env, "XDG_CONFIG_HOME")),
      state_home_(absolute_value(env, "XDG_STATE_HOME")),
      tmpdir_(absolute_value(env, "TMPDIR")),
      executable_(std::move(executable)),
      identifier_(std::move(identifier)) {
  if (!home_) home_ = std::move(fallback_home);
}

AppPaths AppPaths::for_process() {
  const Environment& env = process_environment();
  return AppPaths(env, EXE_PATH.get(), std::string(kAppIdentifier),
                  absolute_value(env, "HOME") ? std::nullopt : account_home());
}

AppPaths::PathResult AppPaths::home_dir() const {
  if (!home_) return utils::fail(std::string("cannot determine the home folder"));
  return *home_;
}

AppPaths::PathResult AppPaths::base_dir(const std::optional<fs::path>& xdg_value,
                                        std::string_view home_relative) const {
  if (xdg_value) return *xdg_value / identifier_;
  OLVEX_TRY(fs::path home, home_dir());
  return home / fs::path(home_relative) / identifier_;
}

AppPaths::PathResult AppPaths::app_data_dir() const { return base_dir(data_home_, ".local/share"); }

// Linux has no second, machine-local data folder: the local one is the data folder.
AppPaths::PathResult AppPaths::app_local_data_dir() const { return app_data_dir(); }

AppPaths::PathResult AppPaths::app_cache_dir() const { return base_dir(cache_home_, ".cache"); }

AppPaths::PathResult AppPaths::app_config_dir() const { return base_dir(config_home_, ".config"); }

AppPaths::PathResult AppPaths::app_log_dir() const {
  OLVEX_TRY(fs::path dir, base_dir(state_home_, ".local/state"));
  return dir / "logs";
}

AppPaths::PathResult AppPaths::resource_dir() const {
  const fs::path dir = executable_dir();
  if (dir.empty()) return utils::fail(std::string("cannot determine the resource folder"));
  if (dir == "/usr/bin") return fs::path("/usr/share/olvex");
  if (dir == "/usr/local/bin") return fs::path("/usr/local/share/olvex");
  return dir;
}

fs::path AppPaths::icon_file() const {
  constexpr std::string_view kIconFile = "assets/icons/icon.png";
  const PathResult resources = resource_dir();
  if (!resources) return {};
  fs::path icon = *resources / kIconFile;
  std::error_code ec;
  return fs::is_regular_file(icon, ec) ? icon : fs::path();
}

fs::path AppPaths::temp_dir() const { return tmpdir_ ? *tmpdir_ : fs::path("/tmp"); }

}  // namespace olvex::platform
