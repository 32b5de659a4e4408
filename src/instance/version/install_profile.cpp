#include "instance/version/install_profile.hpp"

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

OLVEX_RECORD_DEFINE(CurseForgeFiles, "CurseForgeFiles", Lenient,
                    field("projectID", &CurseForgeFiles::project_id, Required),
                    field("fileID", &CurseForgeFiles::file_id, Required),
                    field("required", &CurseForgeFiles::required, Required));

}  // namespace olvex::instance::version
