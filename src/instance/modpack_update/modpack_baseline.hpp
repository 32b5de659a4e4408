#pragma once
// The modpack baseline, "olvex-modpack-baseline.json" in an instance's version folder: what the
// installed modpack shipped (its origin, loader and files), so that an update can tell the
// pack's files from the user's own. Only what a new modpack instance needs is here: building a
// baseline from an origin, a loader and a file list, its content hash, and saving it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kModpackBaselineFileName = "olvex-modpack-baseline.json";

struct BaselineOrigin {
  OriginPlatform platform = OriginPlatform::Modrinth;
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
  std::string path;  // "/"-separated, relative to the version folder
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
  std::optional<json::Value> components;
  std::optional<std::string> component_fingerprint;
  std::vector<BaselineFile> files;
  std::string content_hash;
  friend bool operator==(const ModpackBaseline&, const ModpackBaseline&) = default;
};
OLVEX_RECORD_DECLARE(ModpackBaseline)

// The hash of a pack's content: the loader line, then one line per managed file sorted by path
// (no component list, no rules), as 40 lower-case hex digits.
std::string modpack_content_hash(const BaselineLoader& loader, const std::vector<BaselineFile>& files);

// A fresh baseline of schema 1: paths with "\" turned to "/" and no leading "/", SHA-1 in lower
// case, one entry per path sorted by path (a later entry wins), the content hash of those; no
// components and no component fingerprint.
ModpackBaseline refresh_baseline_files(BaselineOrigin origin, BaselineLoader loader, std::vector<BaselineFile> files);

// Writes the pretty form as "olvex-modpack-baseline.json" in `folder` (created when missing),
// replacing the file whole.
utils::Result<void, utils::IoError> save_modpack_baseline(const ModpackBaseline& baseline,
                                                          const std::filesystem::path& folder,
                                                          utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
