/*
 * Decides for each optional file of a release whether it is selected and whether it counts as new.
 * What lies on disk outweighs the stored choice, so a mod switched off by hand stays off.
 * load_record supplies the earlier state and falls back to an empty record, and
 * optional_disk_state reports the switch position of a mod. The tests run in a fixed order: known
 * to the record, chosen, shipped before, and otherwise new.
 */
#include "instance/modpack_update/plan/optional_record.hpp"

#include <unordered_map>
#include <unordered_set>

#include "instance/modpack_update/apply/optional_choices.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_kind.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"

namespace olvex::instance::modpack_update {

namespace {

namespace fs = std::filesystem;

using utils::regular_file_at;

// The record as planning reads it: missing means empty, damage is logged and read as empty.
apply::OptionalRecord load_record(const fs::path& instance_dir) {
  const fs::path path = apply::optional_record_path(instance_dir);
  auto bytes = read_regular_file(path);
  if (!bytes) {
    OLVEX_LOG_WARN(kOptionalLogTarget, "cannot read optional file record {}: {}", path.string(),
                   bytes.error().to_string());
    return {};
  }
  if (!*bytes) {
    // Something that is not a regular file (a folder, a device) cannot be read as the record.
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // something present and is logged.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && status.type() != fs::file_type::not_found) {
      OLVEX_LOG_WARN(kOptionalLogTarget, "cannot read optional file record {}: {}", path.string(),
                     "not a regular file");
    }
    return {};
  }
  // On a decoding error a fresh empty record is returned, not this one, which may be partly
  // filled.
  apply::OptionalRecord record;
  if (auto read = codec::decode_text(**bytes, record); !read) {
    OLVEX_LOG_WARN(kOptionalLogTarget, "ignoring unreadable optional file record {}: {}", path.string(),
                   read.error().to_string());
    return {};
  }
  return record;
}

}  // namespace

OptionalDiskState optional_disk_state(const fs::path& instance_dir, std::string_view relative) {
  const std::string lower = utils::full_lowercase(relative);
  if (lower.size() <= 4 || !lower.starts_with("mods/")) return OptionalDiskState::Unknown;
  // Checked before the path is joined to the instance folder, so a refused path is never looked up
  // on disk.
  if (!utils::check_relative_path(relative)) return OptionalDiskState::Unknown;
  const fs::path plain = instance_dir / fs::path(std::string(relative));
  const bool on = regular_file_at(plain);
  const bool off = regular_file_at(fs::path(plain.string() + ".disabled"));
  // Equal flags mean both forms exist or neither does, and then the disk gives no answer.
  if (on == off) return OptionalDiskState::Unknown;
  return on ? OptionalDiskState::Enabled : OptionalDiskState::Disabled;
}

OptionalSelection read_optional_record(const fs::path& instance_dir, const std::vector<BaselineFile>& baseline_files,
                                       const std::vector<std::string>& extra_selected,
                                       const std::vector<OptionalFile>& optional) {
  OptionalSelection out;
  if (optional.empty()) return out;

  const apply::OptionalRecord record = load_record(instance_dir);
  // The keys are views into record, which must stay alive and unchanged while the map is used. For
  // a repeated key the last entry wins.
  std::unordered_map<std::string_view, const OptionalFile*> known;
  for (const OptionalFile& entry : record.known) known.insert_or_assign(entry.key, &entry);
  std::unordered_set<std::string_view> chosen(record.selected.begin(), record.selected.end());
  chosen.insert(extra_selected.begin(), extra_selected.end());
  // Owns its strings, unlike the two sets of views above, because the lowercased paths are
  // temporaries.
  std::unordered_set<std::string> shipped;
  for (const BaselineFile& file : baseline_files) {
    if (file.state == BaselineFileState::Managed) shipped.insert(utils::full_lowercase(file.path));
  }

  for (const OptionalFile& entry : optional) {
    if (const auto found = known.find(entry.key); found != known.end()) {
      // The file sits where it was installed, even when this release moves it.
      switch (optional_disk_state(instance_dir, found->second->path)) {
        case OptionalDiskState::Enabled: out.selected.insert(entry.key); break;
        // Disabled on disk wins even when the key is in chosen, including one the caller passed in
        // extra_selected.
        case OptionalDiskState::Disabled: break;
        case OptionalDiskState::Unknown:
          if (chosen.contains(entry.key)) out.selected.insert(entry.key);
          break;
      }
    } else if (chosen.contains(entry.key)) {
      // Chosen but absent from the record: the entry is both reported as new and selected.
      out.new_optional.push_back(entry);
      out.selected.insert(entry.key);
    } else if (shipped.contains(utils::full_lowercase(entry.path))) {
      // The previous version installed it as an ordinary file: it stays unless switched off.
      if (optional_disk_state(instance_dir, entry.path) != OptionalDiskState::Disabled) out.selected.insert(entry.key);
    } else {
      // New and not chosen, so it is offered but stays unselected.
      out.new_optional.push_back(entry);
    }
  }
  return out;
}

}  // namespace olvex::instance::modpack_update
