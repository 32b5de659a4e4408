// The records of files, their hashes, dependencies and fingerprint matches.
#include "instance/platforms/curseforge/records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::platforms::curseforge {

OLVEX_RECORD_DEFINE(CurseForgeHash, "CurseForgeHash", Lenient,
                    field("value", &CurseForgeHash::value, Required),
                    field("algo", &CurseForgeHash::algo, Required));

OLVEX_RECORD_DEFINE(CurseForgeDependency, "CurseForgeDependency", Lenient,
                    field("modId", &CurseForgeDependency::mod_id, Defaulted),
                    field("relationType", &CurseForgeDependency::relation_type, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeFile, "CurseForgeFile", Lenient,
                    field("id", &CurseForgeFile::id, Required),
                    field("modId", &CurseForgeFile::mod_id, Defaulted),
                    field("displayName", &CurseForgeFile::display_name, Defaulted),
                    field("fileName", &CurseForgeFile::file_name, Defaulted),
                    field("releaseType", &CurseForgeFile::release_type, Defaulted),
                    field("fileDate", &CurseForgeFile::file_date, Defaulted),
                    field("downloadCount", &CurseForgeFile::download_count, Defaulted),
                    field("downloadUrl", &CurseForgeFile::download_url, Optional),
                    field("gameVersions", &CurseForgeFile::game_versions, Defaulted),
                    field("hashes", &CurseForgeFile::hashes, Defaulted),
                    field("dependencies", &CurseForgeFile::dependencies, Defaulted),
                    field("fileFingerprint", &CurseForgeFile::file_fingerprint, Defaulted),
                    field("isServerPack", &CurseForgeFile::is_server_pack, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeListRes<CurseForgeFile>, "CurseForgeListRes", Lenient,
                    field("data", &CurseForgeListRes<CurseForgeFile>::data, Required),
                    field("pagination", &CurseForgeListRes<CurseForgeFile>::pagination, Optional));

OLVEX_RECORD_DEFINE(CurseForgeFingerprintMatch, "CurseForgeFingerprintMatch", Lenient,
                    field("file", &CurseForgeFingerprintMatch::file, Optional));

OLVEX_RECORD_DEFINE(CurseForgeFingerprintMatches, "CurseForgeFingerprintMatches", Lenient,
                    field("exactMatches", &CurseForgeFingerprintMatches::exact_matches, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeFingerprintRes, "CurseForgeFingerprintRes", Lenient,
                    field("data", &CurseForgeFingerprintRes::data, Required));

OLVEX_RECORD_DEFINE(CurseForgeFileHash, "CurseForgeFileHash", Lenient,
                    field("value", &CurseForgeFileHash::value, Required),
                    field("algo", &CurseForgeFileHash::algo, Required));

OLVEX_RECORD_DEFINE(CurseForgeModLoader, "CurseForgeModLoader", Lenient,
                    field("id", &CurseForgeModLoader::id, Required),
                    field("primary", &CurseForgeModLoader::primary, Required));

}  // namespace olvex::instance::platforms::curseforge
