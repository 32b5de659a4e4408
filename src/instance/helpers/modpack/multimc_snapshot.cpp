/*
 * Encodes, reads and writes the two side files of a component instance. Reading has three
 * outcomes: a snapshot, none, or an error, and callers must keep the last two apart. The blocking
 * reader does the work and the awaitable form only moves it to the pool. Writing goes through the
 * given file operations, and the order of its two steps matters.
 */
#include "instance/helpers/modpack/multimc_snapshot.hpp"

#include <utility>

#include "runtime/blocking_pool.hpp"
#include "storage/json_storage.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"
#include "utils/file_fault.hpp"
#include "utils/json/writer.hpp"

namespace olvex::instance::helpers::modpack {

OLVEX_RECORD_DEFINE(LocalLibrary, "LocalLibrary", Lenient, field("filename", &LocalLibrary::filename, Required),
                    field("path", &LocalLibrary::path, Required));

// These names are the on-disk format: renaming one makes snapshots already written unreadable or
// drops their data.
OLVEX_RECORD_DEFINE(ComponentSnapshot, "ComponentSnapshot", Lenient,
                    field("schema", &ComponentSnapshot::schema, Required),
                    field("mmcPack", &ComponentSnapshot::mmc_pack, Required),
                    field("instanceCfg", &ComponentSnapshot::instance_cfg, Required),
                    field("localPatches", &ComponentSnapshot::local_patches, Defaulted),
                    field("localLibraries", &ComponentSnapshot::local_libraries, Defaulted));

utils::Result<std::string, utils::IoError> component_snapshot_text(const ComponentSnapshot& snapshot) {
  auto encoded = codec::encode_pretty(snapshot);
  if (!encoded) return utils::fail(storage::json_error_to_io(encoded.error()));
  return std::move(*encoded);
}

utils::Result<std::optional<ComponentSnapshot>, utils::IoError> read_multimc_profile_snapshot(
    const std::filesystem::path& version_folder) {
  auto text = utils::read_text_file(version_folder / kMultiMcProfileFileName);
  if (!text) {
    // Only a missing file means "no snapshot"; a denied read, for example, stays an error, so it
    // is not mistaken for an instance without one.
    if (text.error().kind() == utils::IoErrorKind::NotFound) return std::optional<ComponentSnapshot>();
    return utils::fail(std::move(text).error());
  }
  ComponentSnapshot snapshot;
  if (auto decoded = codec::decode_text(*text, snapshot); !decoded) {
    return utils::fail(storage::json_error_to_io(decoded.error()));
  }
  // Checked only after the whole text has decoded: a well-formed file with schema 3 reads as none,
  // while one that does not decode is an error whatever its number.
  if (snapshot.schema != kComponentSnapshotSchema) return std::optional<ComponentSnapshot>();
  return std::optional<ComponentSnapshot>(std::move(snapshot));
}

boost::asio::awaitable<utils::Result<std::optional<ComponentSnapshot>, utils::IoError>> load_multimc_profile_snapshot(
    std::filesystem::path version_folder) {
  // The job owns its copy of the path, because it runs on another thread and must not refer to
  // this coroutine's parameter.
  auto job = [folder = std::move(version_folder)] { return read_multimc_profile_snapshot(folder); };
  co_return co_await runtime::run_blocking(std::move(job));
}

utils::Result<void, utils::IoError> write_multimc_side_files(const std::filesystem::path& version_folder,
                                                             const json::Value& components,
                                                             const ComponentSnapshot& snapshot, utils::FileOps& ops) {
  std::string components_text;
  json::Writer writer(components_text, json::Writer::Style::Pretty);
  writer.value(components);
  const auto components_path = version_folder / kMultiMcComponentsFileName;
  // The marker must be in place before the snapshot, so returning here leaves any earlier snapshot
  // as it was.
  if (auto written = utils::write_file_atomically(components_path, components_text, ops); !written) {
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), components_path));
  }
  const auto profile_path = version_folder / kMultiMcProfileFileName;
  // Encoding happens after the components file is replaced; a failure from here on leaves the new
  // components file in the folder and does not undo it.
  auto snapshot_text = component_snapshot_text(snapshot);
  if (!snapshot_text) return utils::fail(utils::wrap_file_fault(std::move(snapshot_text).error(), profile_path));
  if (auto written = utils::write_file_atomically(profile_path, *snapshot_text, ops); !written) {
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), profile_path));
  }
  return utils::ok;
}

}  // namespace olvex::instance::helpers::modpack
