/*
 * Ties each option field to the key it is coded under, with format, name and version marked as
 * required and the other six as optional.
 */
#include "instance/helpers/modpack/export_options.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::modpack {

// The quoted keys are independent of the member names: renaming a member changes nothing outside,
// while changing a string changes the coded form.
OLVEX_RECORD_DEFINE(ExportModpackOptions, "ExportModpackOptions", Lenient,
                    field("format", &ExportModpackOptions::format, Required),
                    field("name", &ExportModpackOptions::name, Required),
                    field("version", &ExportModpackOptions::version, Required),
                    field("author", &ExportModpackOptions::author, Optional),
                    field("description", &ExportModpackOptions::description, Optional),
                    field("packWithLauncher", &ExportModpackOptions::pack_with_launcher, Optional),
                    field("minMemory", &ExportModpackOptions::min_memory, Optional),
                    field("noCreateRemoteFiles", &ExportModpackOptions::no_create_remote_files, Optional),
                    field("skipCurseforgeRemoteFiles", &ExportModpackOptions::skip_curseforge_remote_files, Optional));

}  // namespace olvex::instance::helpers::modpack
