/*
 * Ties the journal, release and publish records to the key names they are stored under, and says
 * for each key whether it may be absent.
 */
#include "instance/modpack_update/journal_records.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

// An entry with just "path", "hadOriginal" and "movesDisabled" still reads: writes_enabled stays
// none, which is distinct from false, writes_disabled is false and pruned_dirs is empty.
OLVEX_RECORD_DEFINE(JournalOp, "JournalOp", Lenient, field("path", &JournalOp::path, Required),
                    field("hadOriginal", &JournalOp::had_original, Required),
                    field("movesDisabled", &JournalOp::moves_disabled, Required),
                    field("writesEnabled", &JournalOp::writes_enabled, OptionalDefaulted),
                    field("writesDisabled", &JournalOp::writes_disabled, Defaulted),
                    field("prunedDirs", &JournalOp::pruned_dirs, Defaulted));

// These texts are the stored form of the state; changing one would leave states already written
// under the old text unmatched.
OLVEX_ENUM_DEFINE(JournalState, variant("committing", JournalState::Committing),
                  variant("committed", JournalState::Committed));

OLVEX_RECORD_DEFINE(ReleaseFile, "ReleaseFile", Lenient, field("path", &ReleaseFile::path, Required),
                    field("sha1", &ReleaseFile::sha1, Required), field("size", &ReleaseFile::size, Required),
                    field("disabled", &ReleaseFile::disabled, Defaulted), field("once", &ReleaseFile::once, Defaulted));

// Same keys as ReleaseFile, but the hash and the size may be missing too: an entry with only a
// "path" gives an empty sha1 and size 0, so neither value proves anything about the file.
OLVEX_RECORD_DEFINE(PreviousFile, "PreviousFile", Lenient, field("path", &PreviousFile::path, Required),
                    field("sha1", &PreviousFile::sha1, Defaulted), field("size", &PreviousFile::size, Defaulted),
                    field("disabled", &PreviousFile::disabled, Defaulted),
                    field("once", &PreviousFile::once, Defaulted));

OLVEX_RECORD_DEFINE(RecordedFile, "RecordedFile", Lenient, field("path", &RecordedFile::path, Required),
                    field("sha1", &RecordedFile::sha1, Required), field("size", &RecordedFile::size, Required));

OLVEX_RECORD_DEFINE(RecordedObject, "RecordedObject", Lenient, field("sha1", &RecordedObject::sha1, Required),
                    field("path", &RecordedObject::path, Required), field("stored", &RecordedObject::stored, Required));

json::JsonResult<std::vector<PreviousFile>> previous_files_from_value(const json::Value& value) {
  std::vector<PreviousFile> files;
  // One entry that does not decode fails the whole list; no partial list is returned.
  OLVEX_CHECK(codec::decode_value(value, files));
  return files;
}

}  // namespace olvex::instance::modpack_update
