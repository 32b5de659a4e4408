#pragma once
// Which optional files of a target release end up selected, and which are offered to the
// instance as new: the instance's optional-file record ("optional.json", as a commit left it)
// reconciled with what the player did on disk since, through the ".disabled" form of mods.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kOptionalLogTarget = "app_lib::instance::modpack_update::optional";

struct OptionalSelection {
  // Copies of the release's entries the instance has not been offered before, in the
  // release's order.
  std::vector<OptionalFile> new_optional;
  std::set<std::string> selected;
  friend bool operator==(const OptionalSelection&, const OptionalSelection&) = default;
};

enum class OptionalDiskState { Enabled, Disabled, Unknown };

// Only a mod (a path under "mods/" in any letter case) can be told apart on disk: enabled when
// only the plain file is there, disabled when only its ".disabled" form is. Both, neither, a
// path elsewhere or one the path gate refuses give Unknown; a folder is no file, and a
// look-up that fails counts as no file.
OptionalDiskState optional_disk_state(const std::filesystem::path& instance_dir, std::string_view relative);

// `extra_selected` is the optional choice the caller was handed (may be empty). Never fails:
// a record that cannot be read or parsed is logged as a warning and read as empty. A release
// without optional files answers at once without touching the disk, and the disk is asked only
// about entries the record knows or the baseline shipped as managed files.
OptionalSelection read_optional_record(const std::filesystem::path& instance_dir,
                                       const std::vector<BaselineFile>& baseline_files,
                                       const std::vector<std::string>& extra_selected,
                                       const std::vector<OptionalFile>& optional);

}  // namespace olvex::instance::modpack_update
