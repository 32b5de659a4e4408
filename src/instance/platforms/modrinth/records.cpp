#include "instance/platforms/modrinth/records.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::platforms::modrinth {

OLVEX_RECORD_DEFINE(ModrinthProject, "ModrinthProject", Lenient,
                    field("project_id", &ModrinthProject::project_id, Required, also("id")),
                    field("project_type", &ModrinthProject::project_type, Required),
                    field("slug", &ModrinthProject::slug, Required),
                    field("title", &ModrinthProject::title, Required),
                    field("description", &ModrinthProject::description, Required),
                    field("categories", &ModrinthProject::categories, Required),
                    field("downloads", &ModrinthProject::downloads, Required),
                    field("icon_url", &ModrinthProject::icon_url, Optional),
                    field("date_modified", &ModrinthProject::date_modified, Required, also("updated")),
                    field("author", &ModrinthProject::author, Optional));

OLVEX_RECORD_DEFINE(Hashes, "Hashes", Lenient, field("sha1", &Hashes::sha1, Required));

OLVEX_RECORD_DEFINE(ModrinthFileInfo, "ModrinthFileInfo", Lenient,
                    field("url", &ModrinthFileInfo::url, Required),
                    field("filename", &ModrinthFileInfo::filename, Required),
                    field("primary", &ModrinthFileInfo::primary, Optional),
                    field("hashes", &ModrinthFileInfo::hashes, Required));

OLVEX_RECORD_DEFINE(Dependencies, "Dependencies", Lenient,
                    field("project_id", &Dependencies::project_id, Optional),
                    field("dependency_type", &Dependencies::dependency_type, Required));

OLVEX_RECORD_DEFINE(ModrinthVersionPack, "ModrinthVersionPack", Lenient,
                    field("id", &ModrinthVersionPack::id, Defaulted),
                    field("project_id", &ModrinthVersionPack::project_id, Required),
                    field("dependencies", &ModrinthVersionPack::dependencies, Required),
                    field("game_versions", &ModrinthVersionPack::game_versions, Required),
                    field("loaders", &ModrinthVersionPack::loaders, Required),
                    field("name", &ModrinthVersionPack::name, Required),
                    field("date_published", &ModrinthVersionPack::date_published, Required),
                    field("downloads", &ModrinthVersionPack::downloads, Required),
                    field("version_type", &ModrinthVersionPack::version_type, Required),
                    field("files", &ModrinthVersionPack::files, Required));

OLVEX_RECORD_DEFINE(ModrinthProjectBrief, "ModrinthProjectBrief", Lenient,
                    field("id", &ModrinthProjectBrief::id, Defaulted),
                    field("slug", &ModrinthProjectBrief::slug, Defaulted),
                    field("project_type", &ModrinthProjectBrief::project_type, Defaulted));

}  // namespace olvex::instance::platforms::modrinth
