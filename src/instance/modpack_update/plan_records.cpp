/*
 * Gives the plan's records and enums their JSON names, and renders some of them as text for the
 * log. The two forms are separate: a conflict kind or resolution starts with a small letter in
 * JSON and with a capital in the log. The log texts nest, a loader change being put together from
 * its two loaders, and the optional overloads wrap the plain ones. The text functions keep no
 * state and depend on their arguments alone.
 */
#include "instance/modpack_update/plan_records.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/debug_quote.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(FileKey, "FileKey", Lenient, field("sha1", &FileKey::sha1, Required),
                    field("size", &FileKey::size, Required));

// The strings are the stored form, so an enumerator can be renamed in C++ without touching saved
// plans, but a changed string no longer matches them.
OLVEX_ENUM_DEFINE(ChangeKind, variant("add", ChangeKind::Add), variant("update", ChangeKind::Update),
                  variant("delete", ChangeKind::Delete), variant("disable", ChangeKind::Disable),
                  variant("enable", ChangeKind::Enable), variant("retire", ChangeKind::Retire));

// A false `restored` is left out of the output, so a missing key has to read back as false, which
// is why the field is Defaulted and not Required.
OLVEX_RECORD_DEFINE(FileChange, "FileChange", Lenient, field("path", &FileChange::path, Required),
                    field("kind", &FileChange::kind, Required), field("remote", &FileChange::remote, Optional),
                    field("localSize", &FileChange::local_size, Optional),
                    omit_false(field("restored", &FileChange::restored, Defaulted)));

OLVEX_ENUM_DEFINE(ConflictKind, variant("modifiedLocallyChangedRemotely", ConflictKind::ModifiedLocallyChangedRemotely),
                  variant("modifiedLocallyRemovedRemotely", ConflictKind::ModifiedLocallyRemovedRemotely),
                  variant("deletedLocallyChangedRemotely", ConflictKind::DeletedLocallyChangedRemotely),
                  variant("unmanagedFileInTheWay", ConflictKind::UnmanagedFileInTheWay),
                  variant("remanage", ConflictKind::Remanage));

OLVEX_RECORD_DEFINE(MergeConflict, "MergeConflict", Lenient,
                    field("baseStart", &MergeConflict::base_start, Required),
                    field("baseEnd", &MergeConflict::base_end, Required), field("base", &MergeConflict::base, Required),
                    field("local", &MergeConflict::local, Required), field("remote", &MergeConflict::remote, Required));

// The file keys of the three sides may be absent, but `hunks` is Required: a conflict with nothing
// to merge still carries the list, empty.
OLVEX_RECORD_DEFINE(Conflict, "Conflict", Lenient, field("path", &Conflict::path, Required),
                    field("kind", &Conflict::kind, Required), field("baseline", &Conflict::baseline, Optional),
                    field("local", &Conflict::local, Optional), field("remote", &Conflict::remote, Optional),
                    field("remoteDisabled", &Conflict::remote_disabled, OptionalDefaulted),
                    field("localDisabled", &Conflict::local_disabled, OptionalDefaulted),
                    field("hunks", &Conflict::hunks, Required));

OLVEX_RECORD_DEFINE(ComponentChange, "ComponentChange", Lenient, field("uid", &ComponentChange::uid, Required),
                    field("from", &ComponentChange::from, Optional), field("to", &ComponentChange::to, Optional));

// Both ends are Required, unlike those of a component change, so a loader change with one side
// missing is not a valid record. The absence of any change is expressed by the optional around it.
OLVEX_RECORD_DEFINE(LoaderChange, "LoaderChange", Lenient, field("from", &LoaderChange::from, Required),
                    field("to", &LoaderChange::to, Required));

OLVEX_ENUM_DEFINE(ConflictResolution, variant("keepLocal", ConflictResolution::KeepLocal),
                  variant("takeRemote", ConflictResolution::TakeRemote));

OLVEX_RECORD_DEFINE(OptionalFile, "OptionalFile", Lenient, field("key", &OptionalFile::key, Required),
                    field("path", &OptionalFile::path, Required), field("name", &OptionalFile::name, Required));

std::string_view conflict_kind_log_name(ConflictKind kind) noexcept {
  // There is no default branch, so compilers that warn about unhandled enumerators point here when
  // a kind is added. Without its own case, a new kind would be logged as an empty text.
  switch (kind) {
    case ConflictKind::ModifiedLocallyChangedRemotely: return "ModifiedLocallyChangedRemotely";
    case ConflictKind::ModifiedLocallyRemovedRemotely: return "ModifiedLocallyRemovedRemotely";
    case ConflictKind::DeletedLocallyChangedRemotely: return "DeletedLocallyChangedRemotely";
    case ConflictKind::UnmanagedFileInTheWay: return "UnmanagedFileInTheWay";
    case ConflictKind::Remanage: return "Remanage";
  }
  return "";
}

std::string_view conflict_resolution_log_name(ConflictResolution resolution) noexcept {
  // Whatever is not KeepLocal is logged as TakeRemote, so a third resolution would need a branch
  // of its own.
  return resolution == ConflictResolution::KeepLocal ? "KeepLocal" : "TakeRemote";
}

std::string file_key_log_text(const FileKey& key) {
  // The hash goes through the quoting helper and the size is plain decimal: a size of 5 ends the
  // text with "size: 5 }".
  return "FileKey { sha1: " + utils::debug_quoted(key.sha1) + ", size: " + std::to_string(key.size) + " }";
}

std::string file_key_log_text(const std::optional<FileKey>& key) {
  // The dereferenced key selects the plain overload above, so this does not call itself. An absent
  // key gives the bare word None, without parentheses.
  return key ? "Some(" + file_key_log_text(*key) + ")" : "None";
}

std::string baseline_loader_debug_text(const BaselineLoader& loader) {
  // Only the version is quoted; the loader type is inserted as the bare name its formatter gives.
  return "BaselineLoader { loader_type: " + std::string(mod_loader_type_fmt(loader.type)) +
         ", version: " + utils::debug_quoted(loader.version) + " }";
}

std::string loader_change_debug_text(const LoaderChange& change) {
  // Both ends go through the same helper, so a change to the loader's text shows up on either side
  // of the change.
  return "LoaderChange { from: " + baseline_loader_debug_text(change.from) +
         ", to: " + baseline_loader_debug_text(change.to) + " }";
}

std::string loader_change_debug_text(const std::optional<LoaderChange>& change) {
  // Follows the pairing used for file keys: a present change puts the whole LoaderChange text
  // inside "Some(...)", an absent one gives "None".
  return change ? "Some(" + loader_change_debug_text(*change) + ")" : "None";
}

}  // namespace olvex::instance::modpack_update
