#pragma once
// A local file found on Modrinth by its SHA-1, and a version's file as the pages' file record.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/platforms/modrinth/records.hpp"
#include "resource/models/other_resource.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modrinth {

// The version's fields and the file's; `updateExcluded` only for a file that says it is not
// primary; a dependency without a project has the empty id.
models::OtherResourceFileInfo modrinth_version_file_to_resource_file(
    const instance::platforms::modrinth::ModrinthVersionPack& version,
    const instance::platforms::modrinth::ModrinthFileInfo& file, std::optional<std::string> loader);

// The file of the version Modrinth knows by the file's SHA-1 (hashed on the blocking pool), with
// the version's first loader as Modrinth spells it. "PARSE_ERROR" when the file cannot be read
// (nothing is asked) or when the version answered holds no file of that hash.
boost::asio::awaitable<utils::Result<models::OtherResourceFileInfo, utils::OlvexError>> modrinth_lookup_by_file_hash(
    shell::AppHandle app, std::filesystem::path path);

}  // namespace olvex::resource::helpers::modrinth
