#pragma once
// The side files of an instance whose game was set up from MultiMC components, kept in its
// version folder beside "olvexcfg.json":
// - "olvex-multimc-components.json": the resolved component patches as a pretty JSON array.
//   Its presence as a regular file marks a component instance; nothing reads it back.
// - "olvex-multimc-profile.json": the ComponentSnapshot, the pack data the instance was built
//   from, read again by the MultiMC export and by publishing.
// Both are written whole through a temporary file and a rename, the components file first: a
// snapshot never exists without its marker, and a crash leaves no torn file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "utils/codec/declare.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

inline constexpr std::string_view kMultiMcComponentsFileName = "olvex-multimc-components.json";
inline constexpr std::string_view kMultiMcProfileFileName = "olvex-multimc-profile.json";
// The only snapshot format this launcher reads; any other number reads as no snapshot.
inline constexpr std::uint32_t kComponentSnapshotSchema = 2;

// A library file the pack brought itself.
struct LocalLibrary {
  // Its name in the pack's "libraries" folder.
  std::string filename;
  // Where it was stored, relative to the game directory's libraries folder, "/"-separated.
  std::string path;
  friend bool operator==(const LocalLibrary&, const LocalLibrary&) = default;
};
OLVEX_RECORD_DECLARE(LocalLibrary)

// The objects inside (pack, configuration, patches) are written with their keys in ascending
// byte order, whatever order they were read or built in.
struct ComponentSnapshot {
  std::uint32_t schema = kComponentSnapshotSchema;
  codec::SortedValue mmc_pack;
  std::map<std::string, std::string> instance_cfg;
  std::map<std::string, codec::SortedValue> local_patches;
  std::vector<LocalLibrary> local_libraries;
  friend bool operator==(const ComponentSnapshot&, const ComponentSnapshot&) = default;
};
OLVEX_RECORD_DECLARE(ComponentSnapshot)

// The pretty text of the snapshot file (two-space indent, no final line break).
utils::Result<std::string, utils::IoError> component_snapshot_text(const ComponentSnapshot& snapshot);

// Reads "olvex-multimc-profile.json" of `version_folder`: none when the file is missing or its
// schema is not 2; an unreadable file is its I/O error, malformed text an error of kind
// InvalidData (UnexpectedEof for text cut short) carrying the JSON reader's message. Blocking.
utils::Result<std::optional<ComponentSnapshot>, utils::IoError> read_multimc_profile_snapshot(
    const std::filesystem::path& version_folder);
// The same on the blocking pool.
boost::asio::awaitable<utils::Result<std::optional<ComponentSnapshot>, utils::IoError>> load_multimc_profile_snapshot(
    std::filesystem::path version_folder);

// Writes both side files into `version_folder` (which must exist): `components` (the resolved
// patches, a JSON array, written pretty in its own key order) first, then the snapshot. When
// the components file fails, the snapshot is not written. Failures carry a file fault naming
// the file.
utils::Result<void, utils::IoError> write_multimc_side_files(const std::filesystem::path& version_folder,
                                                             const json::Value& components,
                                                             const ComponentSnapshot& snapshot,
                                                             utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::modpack
