#pragma once
// The hook through which a commit keeps the text baselines of a published modpack: publishing
// installs its routine here at set-up; until it does, a commit skips the step. The routine is
// blocking file work: the commit runs it on the blocking pool, with the FileOps the commit
// mutates through.

#include <filesystem>
#include <functional>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

using PublishedBaselinesCache = std::function<utils::Result<void, utils::IoError>(
    const std::filesystem::path& instance_dir, const std::vector<BaselineFile>& files, utils::FileOps& ops)>;

// Replaces the installed routine; an empty one uninstalls it. Safe from any thread.
void install_published_baselines_cache(PublishedBaselinesCache cache);
// A copy of the installed routine; empty when none is.
PublishedBaselinesCache published_baselines_cache();

}  // namespace olvex::instance::modpack_update::apply
