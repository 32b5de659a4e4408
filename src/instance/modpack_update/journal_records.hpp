#pragma once
// Small file records of the update journal, the installed release, the previous release as
// publishing reads it, and publish jobs; and the journal's commit state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::instance::modpack_update {

// One instance path an update touches: its enabled form (the path) and its disabled form (the
// path with ".disabled"). Every member is always written; none for "writesEnabled" as null.
struct JournalOp {
  std::string path;
  bool had_original = false;
  bool moves_disabled = false;
  // None: a rollback takes the opposite of had_original.
  std::optional<bool> writes_enabled;
  bool writes_disabled = false;
  std::vector<std::string> pruned_dirs;
  friend bool operator==(const JournalOp&, const JournalOp&) = default;
};
OLVEX_RECORD_DECLARE(JournalOp)

enum class JournalState { Committing, Committed };
OLVEX_ENUM_DECLARE(JournalState)

// One file of the release installed in the instance ("files" of "release.json").
struct ReleaseFile {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
  bool disabled = false;
  bool once = false;
  friend bool operator==(const ReleaseFile&, const ReleaseFile&) = default;
};
OLVEX_RECORD_DECLARE(ReleaseFile)

// One file of the previous release as publishing reads it: only "path" is needed. Read from a
// parsed value only.
struct PreviousFile {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
  bool disabled = false;
  bool once = false;
  friend bool operator==(const PreviousFile&, const PreviousFile&) = default;
};
OLVEX_RECORD_DECLARE(PreviousFile)

struct RecordedFile {
  std::string path;
  std::string sha1;
  std::uint64_t size = 0;
  friend bool operator==(const RecordedFile&, const RecordedFile&) = default;
};
OLVEX_RECORD_DECLARE(RecordedFile)

// One object of a publish job's pack: its SHA-1, the file holding that content.
struct RecordedObject {
  std::string sha1;
  std::filesystem::path path;
  // Written into the pack without compression (the content is in a compressed format already).
  bool stored = false;
  friend bool operator==(const RecordedObject&, const RecordedObject&) = default;
};
OLVEX_RECORD_DECLARE(RecordedObject)

json::JsonResult<std::vector<PreviousFile>> previous_files_from_value(const json::Value& value);

}  // namespace olvex::instance::modpack_update
