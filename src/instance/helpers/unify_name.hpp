#pragma once
// Giving an instance folder the name its version JSON carries: the folder, its client jar and
// its version JSON are renamed together. The move is journalled in the "versions" folder, and
// a move that fails half-way is undone from what the disk shows, so the instance stays visible
// under its old name rather than vanishing with its files half renamed. A journal found at the
// next scan (the launcher stopped in the middle) is completed or undone the same way before the
// folders are listed.
//
// Every step that changes the disk goes through FileOps, so tests can stop the move at each of
// them and check what a crash there leaves.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers {

// The journal of the one rename in progress in a "versions" folder. Renames of one folder run
// one after another (under the loader life-cycle guard), so one name suffices. It starts with a
// dot and is a file, so the scan never takes it for an instance.
inline constexpr std::string_view kUnifyJournalName = ".olvex-unify-journal.json";

// A name that every system the files may travel to accepts for a folder: none of / ? < > \ :
// * | " and no control character (U+0000 to U+001F, U+0080 to U+009F), not dots only, shorter
// than 256 bytes, no reserved device name (con, prn, aux, nul, com0-9, lpt0-9, in any case,
// with or without an extension), not ending in a dot or a space.
bool is_usable_instance_name(std::string_view name);

// How a failed rename left the disk.
enum class UnifyNameFailure {
  Refused,    // checked before anything moved: the folder is as it was
  Undone,     // a step failed and the completed ones were reverted: the folder is as it was
  Unsettled,  // the revert failed too: the journal stays for the next scan to settle
};

struct UnifyNameError {
  std::string text;  // an instance error code, or a file or JSON error's text
  UnifyNameFailure failure = UnifyNameFailure::Refused;
};

// Renames `folder` to `wanted` beside it, its "<old>.jar" to "<wanted>.jar" and writes its
// "<old>.json" as "<wanted>.json" (compact, "id" set to `wanted`), then deletes "<old>.json".
// Answers the new folder. Refusals: "INVALID_NAME_ERROR" (not a usable name), "INVALID_SOURCE_PATH"
// (the folder has no name), "CONFLICT_NAME_ERROR" (a non-empty folder of the new name, or a jar
// or version JSON of the new name inside the folder), the read or parse error of the version
// JSON. A step that fails later answers "FILE_MOVE_FAILED" for a move, else the file error's text.
utils::Result<std::filesystem::path, UnifyNameError> unify_instance_name(const std::filesystem::path& folder,
                                                                         std::string_view wanted,
                                                                         utils::FileOps& ops = utils::system_file_ops());

enum class UnifyRecovery {
  None,         // no journal
  Completed,    // the rename had got past its last step; only the journal went
  Undone,       // the folder and its files carry their old names again
};

// Completes or undoes the rename a journal in `versions_dir` records, and removes the journal.
// Fails with a text when the journal cannot be read or a step of the undo fails (the journal
// then stays).
utils::Result<UnifyRecovery, std::string> recover_interrupted_unify(const std::filesystem::path& versions_dir,
                                                                     utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers
