#pragma once
// The diff of one file of a prepared update, as the update screen shows it: from the player's
// copy to the new text (a replaced file) or to the automatic merge (a merged file). It works
// from the plan cache the pages prepared, reads the instance and fetches the one new file the
// cheapest way the plan recorded, writing nothing into the instance but a staging folder of the
// call under ".olvex-update/file-diff", which is gone before the answer.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/plan/text_file_diff.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update {

// "notTextType", "tooLarge", "binary", "notUtf8", "unavailable".
OLVEX_ENUM_DECLARE(TextDiffUnavailable)

// Written with both keys, in this order; exactly one of them is null.
struct FileDiff {
  std::optional<std::vector<DiffHunk>> hunks;
  std::optional<TextDiffUnavailable> unavailable;
};
OLVEX_RECORD_DECLARE(FileDiff)

}  // namespace olvex::instance::modpack_update

namespace olvex::instance::modpack_update::commands {

inline constexpr std::string_view kFileDiffFolder = "file-diff";
// The largest new text read out of the remote archive.
inline constexpr std::uint64_t kDiffEntryLimit = 2'097'152;

// Fails with the lookup's error, "MODPACK_UPDATE_UNSUPPORTED" for an instance that follows no
// modpack, "MODPACK_UPDATE_STALE" when the plan cache is missing, holds another plan or the
// files it looked at changed, and the baseline's error for a merged file without a baseline.
// Every other trouble (a path that is no diffable update, a local file or new text that cannot
// be read, a merge that is not clean) answers "unavailable"; a new text that cannot be fetched
// is logged as a warning.
boost::asio::awaitable<utils::Result<FileDiff, utils::OlvexError>> modpack_update_file_diff(shell::AppHandle app,
                                                                                           std::string instance_id,
                                                                                           std::string plan_hash,
                                                                                           std::string path);

void register_file_diff_command(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
