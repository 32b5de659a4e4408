#pragma once
// The paths a commit would journal and write, held to the rule the undo applies before it
// touches anything: a journal the undo would refuse is never written, since nothing could then
// put the instance back.

#include "instance/modpack_update/apply/apply_host.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

// Every change's path and folder to prune, every merged text's path and component file's path
// must be safe journal paths, and the version name a plain one (its files are meta files);
// otherwise a warning names the value and the answer is "MODPACK_UPDATE_REMOTE_INVALID".
utils::Result<void, utils::OlvexError> check_commit_paths(const CommitInput& input);

}  // namespace olvex::instance::modpack_update::apply
