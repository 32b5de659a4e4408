#pragma once
// The application's folders on Linux, after the XDG base directories: what the Windows design
// takes from the known folders joined with the application identifier.
//
//   data, local data  $XDG_DATA_HOME  or ~/.local/share, + identifier
//   cache             $XDG_CACHE_HOME or ~/.cache,       + identifier
//   config            $XDG_CONFIG_HOME or ~/.config,     + identifier
//   log               $XDG_STATE_HOME or ~/.local/state, + identifier + "logs"
//   resources         beside the executable; <prefix>/share/olvex for an executable installed
//                     in /usr/bin or /usr/local/bin
//
// A base variable that is unset, empty or not an absolute path is ignored, as the XDG base
// directory rules ask.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "utils/path_helpers.hpp"
#include "utils/result.hpp"

namespace olvex::platform {

// The application identifier that names the per-user folders.
inline constexpr std::string_view kAppIdentifier = "Olvex";

class AppPaths final : public utils::AppDirectories {
 public:
  using PathResult = utils::Result<std::filesystem::path, std::string>;

  // Takes what it needs from `env` now; later changes of `env` are not seen. `fallback_home`
  // stands in for a missing or relative HOME (the account database's entry, in the process).
  AppPaths(const Environment& env, std::filesystem::path executable,
           std::string identifier = std::string(kAppIdentifier),
           std::optional<std::filesystem::path> fallback_home = std::nullopt);

  // The running process: its environment, its executable, the account's home folder.
  static AppPaths for_process();

  PathResult home_dir() const;
  PathResult app_data_dir() const override;
  PathResult app_local_data_dir() const;
  PathResult app_cache_dir() const override;
  PathResult app_config_dir() const;
  PathResult app_log_dir() const;
  PathResult resource_dir() const override;
  // The launcher's icon in the resource folder; empty when it is not there as a regular file.
  std::filesystem::path icon_file() const;
  // $TMPDIR when it is an absolute path, else /tmp.
  std::filesystem::path temp_dir() const;

  const std::filesystem::path& executable_path() const { return executable_; }
  std::filesystem::path executable_dir() const { return executable_.parent_path(); }
  const std::string& identifier() const { return identifier_; }

 private:
  PathResult base_dir(const std::optional<std::filesystem::path>& xdg_value,
                      std::string_view home_relative) const;

  std::optional<std::filesystem::path> home_;
  std::optional<std::filesystem::path> data_home_;
  std::optional<std::filesystem::path> cache_home_;
  std::optional<std::filesystem::path> config_home_;
  std::optional<std::filesystem::path> state_home_;
  std::optional<std::filesystem::path> tmpdir_;
  std::filesystem::path executable_;
  std::string identifier_;
};

}  // namespace olvex::platform
