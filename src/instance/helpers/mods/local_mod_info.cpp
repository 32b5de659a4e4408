/*
 * Defines how a LocalModInfo is written as JSON for the pages, tying each member to its camelCase
 * key.
 */
#include "instance/helpers/mods/local_mod_info.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::mods {

// The pages depend on these key spellings and on the order of the fields, so both should change
// only together with them. The two translations are Optional because "not translated" must stay
// distinct from empty text.
OLVEX_RECORD_DEFINE(LocalModInfo, "LocalModInfo", Lenient, field("iconSrc", &LocalModInfo::icon_src, Defaulted),
                    field("enabled", &LocalModInfo::enabled, Defaulted), field("name", &LocalModInfo::name, Defaulted),
                    field("translatedName", &LocalModInfo::translated_name, Optional),
                    field("version", &LocalModInfo::version, Defaulted),
                    field("loaderType", &LocalModInfo::loader_type, Defaulted),
                    field("fileName", &LocalModInfo::file_name, Defaulted),
                    field("filePath", &LocalModInfo::file_path, Defaulted),
                    field("description", &LocalModInfo::description, Defaulted),
                    field("translatedDescription", &LocalModInfo::translated_description, Optional),
                    field("potentialIncompatibility", &LocalModInfo::potential_incompatibility, Defaulted));

}  // namespace olvex::instance::helpers::mods
