#pragma once
// The game version and packing form of a modpack archive on the user's disk, told apart by the
// same reading that opens a staged archive as an update source, so that staging accepts exactly
// the archives an update can later read. Blocking file work.

#include <filesystem>

#include "instance/modpack_update/sources/local_archive_inspection.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

// The opening's errors unchanged ("MODPACK_MANIFEST_PARSE_ERROR", the ZIP reader's texts, ...).
utils::Result<instance::modpack_update::sources::LocalArchiveInfo, utils::OlvexError> inspect_local_archive_file(
    const std::filesystem::path& archive);

// Installs the inspection above as the instance code's hook.
void install_local_archive_inspector(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::modpack
