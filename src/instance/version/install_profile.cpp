#include "instance/version/install_profile.hpp"

#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::version {

OLVEX_RECORD_DEFINE(ProcessorsValue, "ProcessorsValue", Lenient,
                    field("sides", &ProcessorsValue::sides, Optional),
                    field("jar", &ProcessorsValue::jar, Required),
                    field("classpath", &ProcessorsValue::classpath, Required),
                    field("args", &ProcessorsValue::args, Required),
                    field("outputs", &ProcessorsValue::outputs, Optional));

OLVEX_RECORD_DEFINE(LegacyLibrariesValue, "LegacyLibrariesValue", Lenient,
                    field("name", &LegacyLibrariesValue::name, Defaulted),
                    field("url", &LegacyLibrariesValue::url, Optional));

OLVEX_RECORD_DEFINE(VersionInfo, "VersionInfo", Lenient,
                    field("id", &VersionInfo::id, Defaulted),
                    field("time", &VersionInfo::time, Defaulted),
                    field("releaseTime", &VersionInfo::release_time, Defaulted),
                    field("type", &VersionInfo::type, Defaulted),
                    field("minecraftArguments", &VersionInfo::minecraft_arguments, Defaulted),
                    field("mainClass", &VersionInfo::main_class, Defaulted),
                    field("minimumLauncherVersion", &VersionInfo::minimum_launcher_version, Defaulted),
                    field("assets", &VersionInfo::assets, Defaulted),
                    field("inheritsFrom", &VersionInfo::inherits_from, Defaulted),
                    field("jar", &VersionInfo::jar, Defaulted),
                    field("libraries", &VersionInfo::libraries, Defaulted));

OLVEX_RECORD_DEFINE(InstallProfileData, "InstallProfileData", Lenient,
                    field("client", &InstallProfileData::client, Required),
                    field("server", &InstallProfileData::server, Required));

OLVEX_RECORD_DEFINE(InstallProfile, "InstallProfile", Lenient,
                    field("spec", &InstallProfile::spec, Required),
                    field("profile", &InstallProfile::profile, Required),
                    field("version", &InstallProfile::version, Required),
                    field("path", &InstallProfile::path, Optional),
                    field("minecraft", &InstallProfile::minecraft, Required),
                    field("data", &InstallProfile::data, Required),
                    field("processors", &InstallProfile::processors, Required),
                    field("libraries", &InstallProfile::libraries, Required),
                    field("json", &InstallProfile::json, Required));

OLVEX_RECORD_DEFINE(Install, "Install", Lenient,
                    field("path", &Install::path, Defaulted),
                    field("version", &Install::version, Defaulted),
                    field("filePath", &Install::file_path, Defaulted));

OLVEX_RECORD_DEFINE(LegacyInstallProfile, "LegacyInstallProfile", Lenient,
                    field("install", &LegacyInstallProfile::install, Defaulted),
                    field("versionInfo", &LegacyInstallProfile::version_info, Defaulted));

json::JsonResult<InstallProfile> install_profile_from_slice(std::string_view bytes) {
  InstallProfile profile;
  OLVEX_CHECK(codec::decode_text(bytes, profile));
  return profile;
}

json::JsonResult<std::string> install_profile_to_pretty_json(const InstallProfile& profile) {
  return codec::encode_pretty(profile);
}

json::JsonResult<LegacyInstallProfile> legacy_install_profile_from_slice(std::string_view bytes) {
  LegacyInstallProfile profile;
  OLVEX_CHECK(codec::decode_text(bytes, profile));
  return profile;
}

OLVEX_RECORD_DEFINE(CurseForgeFiles, "CurseForgeFiles", Lenient,
                    field("projectID", &CurseForgeFiles::project_id, Required),
                    field("fileID", &CurseForgeFiles::file_id, Required),
                    field("required", &CurseForgeFiles::required, Required));

}  // namespace olvex::instance::version
