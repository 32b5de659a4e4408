#pragma once
// Keeping a file the player added to a modpack instance out of the change lists: the path goes
// into the ignore record's added set, unless the pack manages it or it is not there.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/ignores/ignores.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::misc {

enum class AddedFileIgnore { NotApplicable, Recorded };

// The ignore record as it applies now: the stored one without the added entries whose files
// are managed or gone since (the caller binds its baseline and release files).
using CurrentIgnores = std::function<modpack_update::Ignores()>;

// Not applicable, with the record untouched, when `relative` is (both lower-cased) one of
// `managed_paths`, or names no regular file in either its plain or ".disabled" form. Otherwise
// every added entry equal to it ignoring ASCII case gives way to `relative` as spelt, and the
// record is written whole; a failed write answers the file error's text. Blocking.
utils::Result<AddedFileIgnore, std::string> ignore_added_file(const std::filesystem::path& instance_dir,
                                                              const CurrentIgnores& current_ignores,
                                                              const std::vector<std::string>& managed_paths,
                                                              std::string_view relative,
                                                              utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::misc
