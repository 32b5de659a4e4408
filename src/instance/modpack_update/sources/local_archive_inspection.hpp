#pragma once
// What a modpack archive on the user's disk is: the game version it is made for and the form it
// is packed in. The archive readers sit with the platform clients above the instance code, so
// they install the inspection here as managed state when the application is set up.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {

inline constexpr std::string_view kNoArchiveInspector =
    "modpack archives cannot be inspected: no archive inspector is installed";

struct LocalArchiveInfo {
  std::string game_version;
  PackFormat format = PackFormat::Modrinth;
  friend bool operator==(const LocalArchiveInfo&, const LocalArchiveInfo&) = default;
};

// Managed state. Blocking: called on the blocking pool.
struct LocalArchiveInspector {
  std::function<utils::Result<LocalArchiveInfo, utils::OlvexError>(const std::filesystem::path& archive)> inspect;
};

// The installed inspection on the blocking pool: its error unchanged, the pool's text when the
// job is lost, kNoArchiveInspector without an inspector.
boost::asio::awaitable<utils::Result<LocalArchiveInfo, utils::OlvexError>> inspect_local_archive(
    shell::AppHandle app, std::filesystem::path archive);

}  // namespace olvex::instance::modpack_update::sources
