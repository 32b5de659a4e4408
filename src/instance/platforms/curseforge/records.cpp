// The records of projects and of the project lists; those of files are in file_records.cpp (the
// codec's definitions are heavy to compile, so they are spread over two files).
#include "instance/platforms/curseforge/records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::platforms::curseforge {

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
OLVEX_RECORD_DEFINE(CurseForgeCategoriesRes, "CurseForgeCategoriesRes", Lenient,
                    field("data", &CurseForgeCategoriesRes::data, Required));

}  // namespace olvex::instance::platforms::curseforge
