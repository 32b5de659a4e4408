#pragma once
// The optional-file record a commit leaves: "optional.json" in ".olvex-update", the optional
// files of the installed version and the keys switched on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

inline constexpr std::string_view kOptionalRecordFileName = "optional.json";

struct OptionalRecord {
  std::uint32_t schema = 1;
  std::vector<OptionalFile> known;
  std::vector<std::string> selected;
  friend bool operator==(const OptionalRecord&, const OptionalRecord&) = default;
};
OLVEX_RECORD_DECLARE(OptionalRecord)

std::filesystem::path optional_record_path(const std::filesystem::path& instance_dir);

// Two empty lists remove the record (a missing one is fine). Otherwise the record (schema 1)
// is written pretty-printed through a flushed temporary file and one rename, making
// ".olvex-update" when missing, so a reader sees the old record or the new one. Failures are
// the plain I/O errors of the failing step.
utils::Result<void, utils::IoError> write_optional_choices(const std::filesystem::path& instance_dir,
                                                           const std::vector<OptionalFile>& known,
                                                           const std::vector<std::string>& selected,
                                                           utils::FileOps& ops = utils::system_file_ops());

// The stored record; a member left out reads as empty. None for a missing, non-regular or
// damaged file (a key given twice, a wrong type, text after the record). Never fails.
std::optional<OptionalRecord> read_optional_choices(const std::filesystem::path& instance_dir);

}  // namespace olvex::instance::modpack_update::apply
