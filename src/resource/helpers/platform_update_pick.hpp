#pragma once
// Which file of a platform modpack's version packs to offer as the update of an installed one:
// the newest file for the instance's loader, unless the installed file is at least as new.

#include <optional>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "resource/models/other_resource.hpp"

namespace olvex::resource::helpers {

// Files marked update-excluded never count; a file without a loader (or a blank one) fits every
// instance; otherwise the file's loader, trimmed and lower-cased, must be the platform's name
// for the instance's loader ("vanilla" for none, "forge" for legacy Forge too; Quilt and
// LiteLoader take only files without a loader). The newest is the greatest `fileDate` text,
// the last of equal ones. None when that is the installed file, or when the installed file is
// among the candidates and not older than it.
std::optional<models::OtherResourceFileInfo> pick_platform_update(std::vector<models::OtherResourceFileInfo> files,
                                                                  instance::ModLoaderType loader_type,
                                                                  std::string_view installed_file_id);

}  // namespace olvex::resource::helpers
