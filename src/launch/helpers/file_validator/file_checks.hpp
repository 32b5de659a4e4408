#pragma once
// The per-file checks of a launch: whether a library archive on disk can be used as it is
// (present, of its recorded size, and under the strictest policy of its recorded SHA-1), and
// when not, the download that restores it. A failed existence or size query is an error, never
// taken for a missing file. Nothing here downloads or changes a file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/client_info.hpp"
#include "launch/helpers/file_validator/library_artifacts.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

struct LibraryCheck {
  std::filesystem::path libraries_dir;
  tasks::net::SourcePriority order;
  // Hash present archives that record a SHA-1.
  bool verify = false;
  // Blocking jobs at most; 0 is one per processor.
  std::size_t parallelism = 0;
};

using CheckOutcome = utils::Result<std::optional<tasks::net::DownloadParam>, std::string>;

// One archive: none when usable, the download when it must be fetched, or the failure's text
// ("INVALID_SOURCE_PATH" for a path leaving the folder, "GAME_FILES_INCOMPLETE" for one to
// fetch that names no address, a file or address failure). Blocking.
CheckOutcome validate_library_artifact(const DownloadsArtifact& artifact, const LibraryCheck& options);

// The archives a version needs: its native archives, its ordinary ones, then its component's
// Maven files.
std::vector<DownloadsArtifact> client_library_items(const instance::version::McClientInfo& client,
                                                    const RuleSystem& system);

// Every item on a bounded number of blocking jobs; the downloads in item order, or the first
// failure in item order.
boost::asio::awaitable<utils::Result<std::vector<tasks::net::DownloadParam>, std::string>> validate_client_libraries(
    std::vector<DownloadsArtifact> items, LibraryCheck options);

struct NativeJar {
  std::filesystem::path path;
  // The library's extract.exclude prefixes.
  std::vector<std::string> exclude;
};

// The native archives of the libraries that apply, in list order, duplicates kept; each path
// checked under the libraries folder. "natives is None" on standard output for a library with
// natives for other systems only.
utils::Result<std::vector<NativeJar>, utils::OlvexError> get_native_library_paths(
    const std::vector<LibrariesValue>& libraries, const std::filesystem::path& libraries_dir,
    const RuleSystem& system);

}  // namespace olvex::launch
