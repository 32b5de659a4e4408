#pragma once
// The commit's staging area before anything is fetched: resumed when its record names the
// same version and plan, else emptied; the list of files to fetch, checked against the plan;
// which of them a resumed area already holds; the partial files earlier downloads left there,
// removed once for the whole fetch; and, before the journal is written, the staged files made
// durable, so that a journal marked "committed" never points at bytes a power cut took back.

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/apply/fetch_work.hpp"
#include "instance/modpack_update/sources/stale_parts.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

// True when "staging" is resumed. Otherwise "staging" and "components" are removed (a missing
// one is fine; a failure is the file fault of that folder), after an information line when a
// record of another version or plan was found.
utils::Result<bool, utils::OlvexError> resume_or_reset_staging(const std::filesystem::path& instance_dir,
                                                               const std::string& version_id,
                                                               const std::string& plan_hash, utils::FileOps& ops);

// Every change with an expected remote file that is not merged, staged under its path, in
// change order; then the component files under "components". "MODPACK_UPDATE_REMOTE_INVALID"
// for a change whose path the target does not list, or a missing component set;
// "MODPACK_UPDATE_STALE" when the remote record differs from what the change expects.
utils::Result<std::vector<FetchEntry>, utils::OlvexError> commit_fetch_list(const CommitInput& input);

// Per entry, whether the file at its destination already has the entry's SHA-1 and size (a
// missing or unreadable one has not). Blocking.
std::vector<bool> already_staged(const std::vector<FetchEntry>& list);

// The partial files that earlier downloads to the list's download destinations left, removed
// with one listing per folder; the sweep spares each of those downloads its own listing while
// it lives. Blocking.
sources::StalePartSweep sweep_stale_parts(const std::vector<FetchEntry>& list, utils::FileOps& ops);

// Makes the files durable (the renames that follow carry them into the instance): one sync of
// each file system their folders lie on, not one flush per file. Files and folders that are
// not there are skipped (nothing was staged there). When a file system's sync fails, its files
// are flushed one by one, and the failure is the file fault of the first that fails, or else
// of its first folder; `root` is the root of the fault's path. The files are named by their
// paths' texts, which a commit collects by the thousand without a path's copy of every
// component.
utils::Result<void, utils::IoError> flush_staged_files(const std::vector<std::string>& files,
                                                       const std::filesystem::path& root, utils::FileOps& ops);

}  // namespace olvex::instance::modpack_update::apply
