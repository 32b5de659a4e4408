#pragma once
// The modpack baseline, "olvex-modpack-baseline.json" in an instance's version folder: what the
// installed modpack shipped (its origin, loader, component list and files with their SHA-1 and
// size), so that an update can tell the pack's files from the user's own. One record, one load
// and one save for every part of the launcher that keeps a baseline.
//
// Reading matches members exactly, skips unknown ones, refuses a member given twice, a missing
// required one and enumeration texts in another letter case, and also takes each object as the
// array of its members in declaration order. Every load converts the older way of recording a
// disabled mod (its ".disabled" name) into the enabled path with the disabled flag.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/sorted_value.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kModpackBaselineFileName = "olvex-modpack-baseline.json";

// The platforms of a baseline's origin are those of an instance's own modpack origin.
using ModpackPlatform = OriginPlatform;

struct BaselineOrigin {
  ModpackPlatform platform = ModpackPlatform::Modrinth;
  std::string project_id;
  std::string version_id;
  friend bool operator==(const BaselineOrigin&, const BaselineOrigin&) = default;
};
OLVEX_RECORD_DECLARE(BaselineOrigin)

// "type" then "version".
struct BaselineLoader {
  ModLoaderType type = ModLoaderType::Unknown;
  std::string version;
  friend bool operator==(const BaselineLoader&, const BaselineLoader&) = default;
};
OLVEX_RECORD_DECLARE(BaselineLoader)

// "managed" files count in the content hash; "dormant" ones are only kept.
enum class BaselineFileState { Managed, Dormant };
OLVEX_ENUM_DECLARE(BaselineFileState)

struct BaselineFile {
  std::string path;  // "/"-separated, relative to the version folder, the enabled name
  std::string sha1;
  std::uint64_t size = 0;
  bool disabled = false;
  BaselineFileState state = BaselineFileState::Managed;
  friend bool operator==(const BaselineFile&, const BaselineFile&) = default;
};
OLVEX_RECORD_DECLARE(BaselineFile)

struct ModpackBaseline {
  std::uint32_t schema = 1;
  BaselineOrigin origin;
  BaselineLoader loader;
  // The component list, objects written with their keys in byte order; none (written as null)
  // when the record carries none.
  std::optional<codec::SortedValue> components;
  // Left out of the file when none.
  std::optional<std::string> component_fingerprint;
  // Ordered by path, one entry per path.
  std::vector<BaselineFile> files;
  std::string content_hash;
  friend bool operator==(const ModpackBaseline&, const ModpackBaseline&) = default;
};
OLVEX_RECORD_DECLARE(ModpackBaseline)

// The content hash of a baseline as it stands (content_hash.hpp): its loader, its component
// list (if any) and its managed files, each as a release file that is not "once"; no rules.
std::string baseline_content_hash(const ModpackBaseline& baseline);

// "mods/<name>.disabled" entries (any letter case) take their enabled path and the disabled
// flag, or are dropped when the enabled path is recorded too; the files are then re-sorted
// (a later entry for the same path wins) and the content hash recomputed. A record without
// such entries is left exactly as it is.
void normalize_baseline_paths(ModpackBaseline& baseline);

// A fresh baseline of schema 1: paths with "\" turned to "/" and no leading "/", SHA-1 in lower
// case, one entry per path sorted by path (a later entry wins), the content hash of those; no
// components and no component fingerprint.
ModpackBaseline refresh_baseline_files(BaselineOrigin origin, BaselineLoader loader, std::vector<BaselineFile> files);

// Reads "olvex-modpack-baseline.json" in `folder` and normalises it. A read error is the
// system's (not found for a missing file); malformed JSON or a value that does not fit is
// invalid data, a text that ends early an unexpected end of file. Blocking.
utils::Result<ModpackBaseline, utils::IoError> read_modpack_baseline(const std::filesystem::path& folder);

// read_modpack_baseline on the blocking pool; "background task failed" when the job is lost.
boost::asio::awaitable<utils::Result<ModpackBaseline, utils::IoError>> load_modpack_baseline(std::filesystem::path folder);

// Writes the pretty form (two-space indent) as "olvex-modpack-baseline.json" in `folder`
// (created when missing) through a temporary file and a rename, so a crash or a full disk
// leaves the old file or the new one. Failures carry a file fault with the file's path and
// `folder` as root. Blocking.
utils::Result<void, utils::IoError> save_modpack_baseline(const ModpackBaseline& baseline,
                                                          const std::filesystem::path& folder,
                                                          utils::FileOps& ops = utils::system_file_ops());

// The two halves of save_modpack_baseline, for a save whose text is made ahead of its turn: the
// pretty form (an encoding failure is invalid data, unwrapped), and that text written as the
// save writes it.
utils::Result<std::string, utils::IoError> encode_modpack_baseline(const ModpackBaseline& baseline);
utils::Result<void, utils::IoError> save_modpack_baseline_text(std::string_view text,
                                                               const std::filesystem::path& folder,
                                                               utils::FileOps& ops = utils::system_file_ops());

// save_modpack_baseline on the blocking pool.
boost::asio::awaitable<utils::Result<void, utils::IoError>> save_modpack_baseline_async(std::filesystem::path folder,
                                                                                        ModpackBaseline baseline);

}  // namespace olvex::instance::modpack_update
