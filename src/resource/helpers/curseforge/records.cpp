#include "resource/helpers/curseforge/records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::resource::helpers::curseforge {

OLVEX_RECORD_DEFINE(CurseForgeLinks, "CurseForgeLinks", Lenient,
                    field("websiteUrl", &CurseForgeLinks::website_url, Optional));

OLVEX_RECORD_DEFINE(CurseForgeLogo, "CurseForgeLogo", Lenient,
                    field("thumbnailUrl", &CurseForgeLogo::thumbnail_url, Optional),
                    field("url", &CurseForgeLogo::url, Optional));

OLVEX_RECORD_DEFINE(CurseForgeAuthor, "CurseForgeAuthor", Lenient,
                    field("name", &CurseForgeAuthor::name, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeCategory, "CurseForgeCategory", Lenient,
                    field("id", &CurseForgeCategory::id, Required),
                    field("name", &CurseForgeCategory::name, Required));

OLVEX_RECORD_DEFINE(CurseForgeMod, "CurseForgeMod", Lenient,
                    field("id", &CurseForgeMod::id, Required),
                    field("name", &CurseForgeMod::name, Defaulted),
                    field("slug", &CurseForgeMod::slug, Defaulted),
                    field("summary", &CurseForgeMod::summary, Defaulted),
                    field("downloadCount", &CurseForgeMod::download_count, Defaulted),
                    field("classId", &CurseForgeMod::class_id, Optional),
                    field("dateModified", &CurseForgeMod::date_modified, Defaulted),
                    field("links", &CurseForgeMod::links, Optional),
                    field("logo", &CurseForgeMod::logo, Optional),
                    field("authors", &CurseForgeMod::authors, Defaulted),
                    field("categories", &CurseForgeMod::categories, Defaulted));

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

OLVEX_RECORD_DEFINE(CurseForgePagination, "CurseForgePagination", Lenient,
                    field("pageSize", &CurseForgePagination::page_size, Defaulted),
                    field("totalCount", &CurseForgePagination::total_count, Defaulted));

OLVEX_RECORD_DEFINE(CurseForgeDataRes<CurseForgeMod>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<CurseForgeMod>::data, Required));
OLVEX_RECORD_DEFINE(CurseForgeDataRes<std::vector<CurseForgeMod>>, "CurseForgeDataRes", Lenient,
                    field("data", &CurseForgeDataRes<std::vector<CurseForgeMod>>::data, Required));

OLVEX_RECORD_DEFINE(CurseForgeListRes<CurseForgeMod>, "CurseForgeListRes", Lenient,
                    field("data", &CurseForgeListRes<CurseForgeMod>::data, Required),
                    field("pagination", &CurseForgeListRes<CurseForgeMod>::pagination, Optional));
OLVEX_RECORD_DEFINE(CurseForgeListRes<CurseForgeFile>, "CurseForgeListRes", Lenient,
                    field("data", &CurseForgeListRes<CurseForgeFile>::data, Required),
                    field("pagination", &CurseForgeListRes<CurseForgeFile>::pagination, Optional));

OLVEX_RECORD_DEFINE(CurseForgeCategoriesRes, "CurseForgeCategoriesRes", Lenient,
                    field("data", &CurseForgeCategoriesRes::data, Required));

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

}  // namespace olvex::resource::helpers::curseforge
