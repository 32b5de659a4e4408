/*
 * Keeps the optional-file record as one JSON file in the update folder, writer and reader finding
 * it through the same path function. An empty choice is stored as no file at all, so the reader
 * then answers with nothing rather than with a record of two empty lists.
 */
#include "instance/modpack_update/apply/optional_choices.hpp"

#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "storage/json_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update::apply {

// Every member may be missing (an empty list, the first schema); the writer always gives all three.
OLVEX_RECORD_DEFINE(OptionalRecord, "OptionalRecord", Lenient, field("schema", &OptionalRecord::schema, Defaulted),
                    field("known", &OptionalRecord::known, Defaulted),
                    field("selected", &OptionalRecord::selected, Defaulted));

namespace fs = std::filesystem;

fs::path optional_record_path(const fs::path& instance_dir) {
  return update_folder(instance_dir) / kOptionalRecordFileName;
}

utils::Result<void, utils::IoError> write_optional_choices(const fs::path& instance_dir,
                                                           const std::vector<OptionalFile>& known,
                                                           const std::vector<std::string>& selected,
                                                           utils::FileOps& ops) {
  const fs::path path = optional_record_path(instance_dir);
  if (known.empty() && selected.empty()) {
    auto removed = ops.remove(path);
    // A record that was not there counts as removed, so clearing twice succeeds; other removal
    // errors reach the caller.
    if (!removed && removed.error().kind() != utils::IoErrorKind::NotFound) return utils::fail(std::move(removed).error());
    return {};
  }
  auto saved = storage::save_json_file(OptionalRecord{1, known, selected}, path, ops);
  if (!saved) return utils::fail(std::move(saved).error().error);
  return {};
}

std::optional<OptionalRecord> read_optional_choices(const fs::path& instance_dir) {
  auto text = read_regular_file(optional_record_path(instance_dir));
  // Two cases end here: the read failed, or it succeeded but gave no text.
  if (!text || !*text) return std::nullopt;
  OptionalRecord record;
  // A failed decode drops the whole record, so members filled in before the failure never reach
  // the caller.
  if (!codec::decode_text(**text, record)) return std::nullopt;
  return record;
}

}  // namespace olvex::instance::modpack_update::apply
