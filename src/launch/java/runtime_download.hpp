#pragma once
// download_mojang_java: installs one of Mojang's Java runtimes into "runtime/java-<version>"
// under the application data folder. The command reads the runtime list (the configured
// sources in order, the first body that is JSON wins whatever its status), the component's file
// manifest, and hands one download per file to the task system as the group
// "mojang-java?<version>" (with the time suffix); it answers once the group is scheduled.
// When the group has ended, the runtime's links are made and its executables marked, so the
// next Java scan finds a runtime that runs. Nothing is written before the group is scheduled.
//
// What the end of the group must do is also kept in the runtime folder (kPendingFinishFile:
// the group's name, the links and the executables), so that a later run of the launcher that
// completes the group from its descriptors after a crash still makes the links and marks.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "launch/java/runtime_manifest.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launch::java {

inline constexpr std::string_view kRuntimeListUnavailable = "Failed to fetch Mojang Java runtime manifest";
inline constexpr std::string_view kManifestUrlMissing = "Failed to parse manifest URL";
inline constexpr std::string_view kRuntimeGroupPrefix = "mojang-java?";
inline constexpr std::string_view kRuntimeFolderPrefix = "runtime/java-";
inline constexpr std::string_view kPendingFinishFile = ".olvex-pending-finish.json";

// The runtime list from the first source in `order` whose answer body parses as JSON; the
// sources are asked one after the other, without retry or pause.
boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_list(
    tasks::net::HttpClient client, tasks::net::SourcePriority order);

// GET of the manifest address, the body read as JSON; the HTTP client's error text otherwise.
boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_manifest(
    tasks::net::HttpClient client, std::string url);

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_mojang_java(shell::AppHandle app,
                                                                                   std::string version);

// The pending finish of the runtime whose group this is ("mojang-java?<version>@<time>"), under
// the application data folder: made, and its record removed, when the record names this very
// group; nothing otherwise. Blocking. Paths of the record stay inside the runtime folder.
void finish_pending_runtime(const std::string& group, const std::filesystem::path& app_data_dir);

// Lets the task system run finish_pending_runtime for every runtime group it completes.
void register_runtime_finish_action();

}  // namespace olvex::launch::java
