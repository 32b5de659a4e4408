#include "instance/modpack_update/sources/channel_manifest.hpp"

#include "utils/codec/record.hpp"
#include "utils/codec/sorted_value_codec.hpp"

namespace olvex::instance::modpack_update {

std::string default_file_requirement() { return "required"; }

OLVEX_RECORD_DEFINE(CampusEnv, "CampusEnv", Lenient,
                    field("client", &CampusEnv::client, default_with(&default_file_requirement)));

OLVEX_RECORD_DEFINE(CampusSource, "CampusSource", Lenient, field("kind", &CampusSource::kind, Required),
                    field("url", &CampusSource::url, Optional));

namespace {
CampusEnv default_env() { return CampusEnv{default_file_requirement()}; }
}  // namespace

OLVEX_RECORD_DEFINE(CampusFile, "CampusFile", Lenient, field("path", &CampusFile::path, Required),
                    field("size", &CampusFile::size, Required), field("sha1", &CampusFile::sha1, Required),
                    field("env", &CampusFile::env, default_with(&default_env)),
                    field("source", &CampusFile::source, Required),
                    field("disabled", &CampusFile::disabled, Defaulted), field("once", &CampusFile::once, Defaulted));

OLVEX_RECORD_DEFINE(CampusRule, "CampusRule", Lenient, field("path", &CampusRule::path, Required),
                    field("kind", &CampusRule::kind, Required), field("state", &CampusRule::state, Required));

OLVEX_RECORD_DEFINE(CampusComponentPatch, "CampusComponentPatch", Lenient,
                    field("uid", &CampusComponentPatch::uid, Required),
                    field("blob", &CampusComponentPatch::blob, Required),
                    field("size", &CampusComponentPatch::size, Required));

OLVEX_RECORD_DEFINE(CampusComponentLibrary, "CampusComponentLibrary", Lenient,
                    field("path", &CampusComponentLibrary::path, Required),
                    field("blob", &CampusComponentLibrary::blob, Required),
                    field("size", &CampusComponentLibrary::size, Required));

OLVEX_RECORD_DEFINE(CampusComponents, "CampusComponents", Lenient,
                    field("mmcPack", &CampusComponents::mmc_pack, Required),
                    field("instanceCfg", &CampusComponents::instance_cfg, Defaulted),
                    field("patches", &CampusComponents::patches, Defaulted),
                    field("libraries", &CampusComponents::libraries, Defaulted));

OLVEX_RECORD_DEFINE(CampusManifest, "CampusManifest", Lenient, field("format", &CampusManifest::format, Required),
                    field("files", &CampusManifest::files, Required), field("rules", &CampusManifest::rules, Defaulted),
                    field("components", &CampusManifest::components, OptionalDefaulted));

}  // namespace olvex::instance::modpack_update
