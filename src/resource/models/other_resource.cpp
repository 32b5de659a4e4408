/*
 * Pairs each member of the remote-resource records with the key the pages see. The structs are
 * declared in the header, and the nesting runs from version pack to file to dependency. Four
 * members are marked Optional, and they are the ones held as std::optional; the rest show a
 * missing value through an empty string, a zero or an empty list.
 */
#include "resource/models/other_resource.hpp"

#include "utils/codec/record.hpp"

namespace olvex::resource::models {

// The relation travels as plain text because Modrinth's own wording can appear in it beside the
// listed words.
OLVEX_RECORD_DEFINE(OtherResourceDependency, "OtherResourceDependency", Lenient,
                    field("resourceId", &OtherResourceDependency::resource_id, Required),
                    field("relation", &OtherResourceDependency::relation, Required));

// Required concerns the key, not its content: downloadUrl and sha1 may be empty strings, so test
// for that before using them. fileId need not be unique within a pack, as a file for two loaders
// gives two items that differ in loader.
OLVEX_RECORD_DEFINE(OtherResourceFileInfo, "OtherResourceFileInfo", Lenient,
                    field("resourceId", &OtherResourceFileInfo::resource_id, Required),
                    field("fileId", &OtherResourceFileInfo::file_id, Required),
                    field("name", &OtherResourceFileInfo::name, Required),
                    field("releaseType", &OtherResourceFileInfo::release_type, Required),
                    field("downloads", &OtherResourceFileInfo::downloads, Required),
                    field("fileDate", &OtherResourceFileInfo::file_date, Required),
                    field("downloadUrl", &OtherResourceFileInfo::download_url, Required),
                    field("sha1", &OtherResourceFileInfo::sha1, Required),
                    field("fileName", &OtherResourceFileInfo::file_name, Required),
                    field("dependencies", &OtherResourceFileInfo::dependencies, Required),
                    field("loader", &OtherResourceFileInfo::loader, Optional),
                    field("updateExcluded", &OtherResourceFileInfo::update_excluded, Required));

// mcmodId is a plain number starting at 0, so an unset one goes out as 0 and not as null.
OLVEX_RECORD_DEFINE(OtherResourceInfo, "OtherResourceInfo", Lenient,
                    field("id", &OtherResourceInfo::id, Required),
                    field("mcmodId", &OtherResourceInfo::mcmod_id, Required),
                    field("type", &OtherResourceInfo::type, Required),
                    field("name", &OtherResourceInfo::name, Required),
                    field("slug", &OtherResourceInfo::slug, Required),
                    field("translatedName", &OtherResourceInfo::translated_name, Optional),
                    field("description", &OtherResourceInfo::description, Required),
                    field("translatedDescription", &OtherResourceInfo::translated_description, Optional),
                    field("iconSrc", &OtherResourceInfo::icon_src, Required),
                    field("tags", &OtherResourceInfo::tags, Required),
                    field("lastUpdated", &OtherResourceInfo::last_updated, Required),
                    field("downloads", &OtherResourceInfo::downloads, Required),
                    field("source", &OtherResourceInfo::source, Required),
                    field("websiteUrl", &OtherResourceInfo::website_url, Required),
                    field("author", &OtherResourceInfo::author, Optional));

// Any game version is asked for with an empty list or "All"; leaving gameVersions out is refused.
OLVEX_RECORD_DEFINE(OtherResourceVersionPackQuery, "OtherResourceVersionPackQuery", Refusing,
                    field("resourceId", &OtherResourceVersionPackQuery::resource_id, Required),
                    field("modLoader", &OtherResourceVersionPackQuery::mod_loader, Required),
                    field("gameVersions", &OtherResourceVersionPackQuery::game_versions, Required));

// The name may be empty: Modrinth versions that list no game version are grouped under "".
OLVEX_RECORD_DEFINE(OtherResourceVersionPack, "OtherResourceVersionPack", Lenient,
                    field("name", &OtherResourceVersionPack::name, Required),
                    field("items", &OtherResourceVersionPack::items, Required));

}  // namespace olvex::resource::models
