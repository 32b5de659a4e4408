// The remote modpack's stored records around its file sources: the files, the rules, the
// component pack and the modpack itself. Apart from the sources' reading, which is the heavier
// half to compile.
#include "instance/modpack_update/remote_modpack.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"

namespace olvex::instance::modpack_update {

// The quoted names are the stored form and stand apart from the C++ names: a struct field can be
// renamed freely, but a changed string no longer matches documents written earlier. The two flags
// are Defaulted and start as false in the struct.
OLVEX_RECORD_DEFINE(StoredRemoteFile, "StoredRemoteFile", Lenient, field("path", &StoredRemoteFile::path, Required),
                    field("key", &StoredRemoteFile::key, Required), field("source", &StoredRemoteFile::source, Required),
                    field("disabled", &StoredRemoteFile::disabled, Defaulted),
                    field("once", &StoredRemoteFile::once, Defaulted));

// The strings, not the enumerators' order or numbers, are what a stored rule holds, so the
// enumerators may be reordered but the strings must stay.
OLVEX_ENUM_DEFINE(RuleKind, variant("dir", RuleKind::Dir), variant("file", RuleKind::File));
OLVEX_ENUM_DEFINE(RuleState, variant("ignore", RuleState::Ignore), variant("delete", RuleState::Delete));

OLVEX_RECORD_DEFINE(RemoteRule, "RemoteRule", Lenient, field("path", &RemoteRule::path, Required),
                    field("kind", &RemoteRule::kind, Required), field("state", &RemoteRule::state, Required));

// Only the component document itself is Required; a pack without settings or files of its own is
// still a valid record.
OLVEX_RECORD_DEFINE(StoredComponentPack, "StoredComponentPack", Lenient,
                    field("mmcPack", &StoredComponentPack::mmc_pack, Required),
                    field("instanceCfg", &StoredComponentPack::instance_cfg, Defaulted),
                    field("files", &StoredComponentPack::files, Defaulted));

// The file list is Required while rules and optional files are Defaulted: a document that lacks
// "files" must fail rather than read as a release with none, which an update could take for every
// file having been dropped.
OLVEX_RECORD_DEFINE(StoredRemoteModpack, "StoredRemoteModpack", Lenient,
                    field("versionId", &StoredRemoteModpack::version_id, Required),
                    field("label", &StoredRemoteModpack::label, Required),
                    field("gameVersion", &StoredRemoteModpack::game_version, Required),
                    field("loader", &StoredRemoteModpack::loader, Required),
                    field("components", &StoredRemoteModpack::components, OptionalDefaulted),
                    field("componentPack", &StoredRemoteModpack::component_pack, OptionalDefaulted),
                    field("recommendedMemoryMb", &StoredRemoteModpack::recommended_memory_mb, OptionalDefaulted),
                    field("files", &StoredRemoteModpack::files, Required),
                    field("rules", &StoredRemoteModpack::rules, Defaulted),
                    field("rulesManifest", &StoredRemoteModpack::rules_manifest, Defaulted),
                    field("disabledAuthoritative", &StoredRemoteModpack::disabled_authoritative, Defaulted),
                    field("optional", &StoredRemoteModpack::optional, Defaulted));

// The caller must have an object open in the writer, since a key is written first and the array
// follows as its value. The key is a parameter here, while the two writers below fix theirs to the
// names StoredRemoteModpack uses.
json::Status serialize_files_field(json::Writer& writer, std::string_view key, const std::vector<StoredRemoteFile>& files) {
  writer.key(key);
  return codec::encode_into(writer, files);
}

json::Status serialize_rules_field(json::Writer& writer, const std::vector<RemoteRule>& rules) {
  writer.key("rules");
  return codec::encode_into(writer, rules);
}

json::Status serialize_optional_field(json::Writer& writer, const std::vector<OptionalFile>& optional) {
  writer.key("optional");
  return codec::encode_into(writer, optional);
}

json::JsonResult<std::vector<RemoteRule>> remote_rules_from_value(const json::Value& value) {
  std::vector<RemoteRule> rules;
  // A failed decode leaves through the check, so a caller gets the whole list or the failure, not
  // the rules read so far.
  OLVEX_CHECK(codec::decode_value(value, rules));
  return rules;
}

}  // namespace olvex::instance::modpack_update
