#pragma once
// The staged local archive of an instance: "local-target.json" in ".olvex-update" names the
// archive (by its SHA-1, which is also its file "remote/<sha1>.zip") and the label the user gave
// it. While the record exists the instance has a local update waiting.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {
struct UpdateSource;
}

namespace olvex::instance::modpack_update {

struct LocalTarget {
  std::string sha1;
  std::string label;
  friend bool operator==(const LocalTarget&, const LocalTarget&) = default;
};
OLVEX_RECORD_DECLARE(LocalTarget)

// Never fails: a missing file, a folder or other non-regular file in its place, a read error and
// any damage (a key missing or given twice, a value of the wrong type, text after the value)
// are no record. Keys may come in any order, unknown ones are skipped, and [sha1, label] reads
// as well.
std::optional<LocalTarget> read_local_target(const std::filesystem::path& instance_dir);

// Writes the record pretty-printed through a flushed temporary file and one rename, making
// ".olvex-update" when missing, so a reader sees the old record or the new one. A `sha1` that is
// no SHA-1 (40 lower-case hexadecimal characters) stores nothing and fails as invalid input;
// file failures carry a file fault naming the step's path, with the instance directory as root.
utils::Result<void, utils::IoError> stage_local_target(const std::filesystem::path& instance_dir,
                                                       const LocalTarget& target,
                                                       utils::FileOps& ops = utils::system_file_ops());

// Deletes the record; every failure, a missing file included, is ignored.
void remove_local_target(const std::filesystem::path& instance_dir, utils::FileOps& ops = utils::system_file_ops());

// The update source of a staged archive: the SHA-1 as version id and archive SHA-1, the label,
// and no address (the archive is already on disk).
sources::UpdateSource local_update_source(const LocalTarget& target);

}  // namespace olvex::instance::modpack_update
