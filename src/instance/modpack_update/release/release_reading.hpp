#pragma once
// Reading the instance's release record. Reading never fails: a record that is missing,
// unreadable, malformed, of another schema or of another release than the baseline names
// gives way to the record built from the baseline, so planning always sees the release the
// baseline says is installed.

#include <filesystem>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"

namespace olvex::instance::modpack_update::release {

// <instance directory>/.olvex-update/release.json; path arithmetic only.
std::filesystem::path release_record_path(const std::filesystem::path& instance_dir);

// Reads the file synchronously; writes, logs and reports nothing.
Release read_release_record(const std::filesystem::path& instance_dir, const ModpackBaseline& baseline);

struct ReleaseReading {
  Release release;
  // The stored record was not usable and `release` was built from the baseline.
  bool derived = false;
};
// The same, telling a stored record from one built from the baseline.
ReleaseReading read_release_record_reporting(const std::filesystem::path& instance_dir,
                                             const ModpackBaseline& baseline);

}  // namespace olvex::instance::modpack_update::release
