/*
 * Defines how an instance and the records inside it are written to and read from JSON, and the
 * names its enumerations carry there. Instance is the outer record, holding the mod loader,
 * OptiFine, origin and game config records as members. Beside the codec, a pair of functions turns
 * loader types into text and back through tables of their own, and own_game_config picks the
 * settings an instance overrides.
 */
#include "instance/models/instance.hpp"

#include <array>
#include <utility>

#include "instance/version/record_fields.hpp"
#include "launcher_config/local_mod_order.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance {

// These names are the stored form, so changing one leaves existing files with a name that no
// longer matches. A new loader type also needs a row in kLoaderNames and one in kLoaderLowerNames,
// which this definition does not feed.
OLVEX_ENUM_DEFINE(ModLoaderType, variant("Unknown", ModLoaderType::Unknown), variant("Fabric", ModLoaderType::Fabric),
                  variant("Forge", ModLoaderType::Forge), variant("LegacyForge", ModLoaderType::LegacyForge),
                  variant("NeoForge", ModLoaderType::NeoForge), variant("LiteLoader", ModLoaderType::LiteLoader),
                  variant("Quilt", ModLoaderType::Quilt));

OLVEX_ENUM_DEFINE(ModLoaderStatus, variant("NotDownloaded", ModLoaderStatus::NotDownloaded),
                  variant("DownloadFailed", ModLoaderStatus::DownloadFailed),
                  variant("Downloading", ModLoaderStatus::Downloading),
                  variant("Installing", ModLoaderStatus::Installing), variant("Installed", ModLoaderStatus::Installed));

// Origins spell the platforms in lower case, while OtherResourceSource below writes "CurseForge"
// and "Modrinth". The two sets of names are not interchangeable, even where they mean the same
// service.
OLVEX_ENUM_DEFINE(OriginPlatform, variant("modrinth", OriginPlatform::Modrinth),
                  variant("curseforge", OriginPlatform::Curseforge), variant("campus", OriginPlatform::Campus),
                  variant("local", OriginPlatform::Local));

OLVEX_ENUM_DEFINE(PackFormat, variant("multimc", PackFormat::Multimc), variant("modrinth", PackFormat::Modrinth),
                  variant("curseforge", PackFormat::Curseforge));

OLVEX_ENUM_DEFINE(OtherResourceSource, variant("Unknown", OtherResourceSource::Unknown),
                  variant("CurseForge", OtherResourceSource::CurseForge),
                  variant("Modrinth", OtherResourceSource::Modrinth), variant("MultiMc", OtherResourceSource::MultiMc));

// Spelled "MultiMC" here, "multimc" in PackFormat and "MultiMc" in OtherResourceSource; each
// belongs to its own enumeration.
OLVEX_ENUM_DEFINE(ModpackExportFormat, variant("Modrinth", ModpackExportFormat::Modrinth),
                  variant("MultiMC", ModpackExportFormat::MultiMC));

namespace {

// The order matters: mod_loader_type_from_str uses a position found in kLoaderLowerNames to pick
// the row here.
constexpr std::array<std::pair<std::string_view, ModLoaderType>, 7> kLoaderNames{{
    {"Unknown", ModLoaderType::Unknown},
    {"Fabric", ModLoaderType::Fabric},
    {"Forge", ModLoaderType::Forge},
    {"LegacyForge", ModLoaderType::LegacyForge},
    {"NeoForge", ModLoaderType::NeoForge},
    {"LiteLoader", ModLoaderType::LiteLoader},
    {"Quilt", ModLoaderType::Quilt},
}};

// Lower-case twins of kLoaderNames, row for row. A name inserted in only one of the tables would
// shift the rows after it and answer the wrong loader.
constexpr std::array<std::string_view, 7> kLoaderLowerNames{"unknown",  "fabric",     "forge", "legacyforge",
                                                            "neoforge", "liteloader", "quilt"};

}  // namespace

// Answers a view of a string literal, which stays valid for the whole run. A value outside the
// table gives an empty view, not an error.
std::string_view mod_loader_type_fmt(ModLoaderType type) noexcept {
  for (const auto& [name, value] : kLoaderNames) {
    if (value == type) return name;
  }
  return {};
}

// Takes the name in any case by comparing lower-cased text: "NEOFORGE" becomes "neoforge", matches
// position 4 and answers ModLoaderType::NeoForge. The match is on the whole text, so "forge 47" or
// a name with spaces around it is refused.
utils::Result<ModLoaderType, std::string> mod_loader_type_from_str(std::string_view text) {
  const std::string lowered = launcher_config::unicode_lowercase(text);
  for (std::size_t i = 0; i < kLoaderLowerNames.size(); ++i) {
    if (lowered == kLoaderLowerNames[i]) return kLoaderNames[i].second;
  }
  // Quotes the text as given, not the lower-cased copy, so the message shows what the caller
  // passed.
  return utils::fail("Unsupported ModLoaderType: " + std::string(text));
}

OLVEX_RECORD_DEFINE(ModLoader, "ModLoader", Lenient, field("status", &ModLoader::status, Defaulted),
                    field("loaderType", &ModLoader::loader_type, Defaulted),
                    field("version", &ModLoader::version, Defaulted),
                    field("branch", &ModLoader::branch, Optional));

// An OptiFine record is all or nothing: each of the three keys must be there. Having no OptiFine
// is expressed one level up, where Instance holds the whole record as optional.
OLVEX_RECORD_DEFINE(OptiFine, "OptiFine", Lenient, field("filename", &OptiFine::filename, Required),
                    field("version", &OptiFine::version, Required), field("status", &OptiFine::status, Required));

// The one record here that leaves a member out: an origin without a pack format has no
// "packFormat" key at all.
OLVEX_VERSION_RECORD_DEFINE(InstanceOrigin, "InstanceOrigin", Lenient,
                            field("platform", &InstanceOrigin::platform, Required),
                            field("projectId", &InstanceOrigin::project_id, Required),
                            field("versionId", &InstanceOrigin::version_id, Required),
                            field("gameVersion", &InstanceOrigin::game_version, Required),
                            field("loaderType", &InstanceOrigin::loader_type, Required),
                            field("follow", &InstanceOrigin::follow, Defaulted),
                            omit_none(field("packFormat", &InstanceOrigin::pack_format, Optional)));

// `game_dir` has no field here, so it is not part of the stored record and whoever decodes an
// Instance has to set it, as stored_instance does from the directory. That function also replaces
// the decoded "name" and "versionPath", so these two stored values do not decide where an instance
// is found.
OLVEX_RECORD_DEFINE(Instance, "Instance", Lenient, field("id", &Instance::id, Defaulted),
                    field("name", &Instance::name, Defaulted),
                    field("displayName", &Instance::display_name, Defaulted),
                    field("description", &Instance::description, Defaulted),
                    field("iconSrc", &Instance::icon_src, Defaulted),
                    field("starred", &Instance::starred, Defaulted),
                    field("playTime", &Instance::play_time, Defaulted),
                    field("version", &Instance::version, Defaulted),
                    field("versionPath", &Instance::version_path, Defaulted),
                    field("modLoader", &Instance::mod_loader, Defaulted),
                    field("optifine", &Instance::optifine, Optional),
                    field("useSpecGameConfig", &Instance::use_spec_game_config, Defaulted),
                    field("specGameConfig", &Instance::spec_game_config, Optional),
                    field("modpackVersion", &Instance::modpack_version, Optional),
                    field("origin", &Instance::origin, Optional),
                    field("isolationLocked", &Instance::isolation_locked, Defaulted));

// Needs both the switch and a stored config: settings kept while the switch is off are ignored,
// and a switch without settings has nothing to give. Null means the instance has no config of its
// own in force. The pointer leads into `instance`, so it must not outlive it or be used after
// `spec_game_config` is reset.
const launcher_config::GameConfig* own_game_config(const Instance& instance) noexcept {
  if (instance.use_spec_game_config && instance.spec_game_config) return &*instance.spec_game_config;
  return nullptr;
}

}  // namespace olvex::instance
