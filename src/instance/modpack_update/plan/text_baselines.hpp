#pragma once
// The texts a plan's conflicts on mergeable text files need beside the local file: the text the
// installed version shipped (its text baseline under "base", fetched again from the community
// platform when it was never stored or was lost) and the target version's text, so that the
// conflict view can show and merge hunks. Both fetch through the commit's pack location and
// staging fetch into a scratch folder of ".olvex-update".

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::sources {
struct RemoteModpack;
}

namespace olvex::instance::modpack_update {

// The scratch folders inside ".olvex-update": the recovery's is this prefix followed by a fresh
// UUID. Both are removed when their step ends; a fresh planning removes what a crash left.
inline constexpr std::string_view kBaseRecoveryFolderPrefix = "base-recovery-";
inline constexpr std::string_view kRemotePreviewFolder = "remote-preview";

// A remote text above this size is located with the others but not fetched.
inline constexpr std::uint64_t kRemoteConflictTextLimit = 2'097'152;

// A baseline file whose stored text baseline must be fetched again: a mergeable text by name,
// named by one of the conflicts, with no readable base copy under its SHA-1.
bool needs_text_baseline_recovery(const BaselineFile& file, const std::vector<Conflict>& conflicts,
                                  const LinkedInstance& link);

// Community-platform instances only. True when at least one text baseline was stored (the
// caller then plans again); never fails: every failure is logged and answers false. The
// context's stage tasks, when it has any, are advanced as it fetches.
boost::asio::awaitable<bool> recover_text_baselines(shell::AppHandle app, LinkedInstance link,
                                                    ModpackBaseline baseline, std::vector<Conflict> conflicts,
                                                    const ModpackJobContext& progress);

// Path → the target version's text of every file modified locally and changed remotely that the
// conflict view can show (valid UTF-8 without NUL), ordered by path; or an error text.
using RemoteConflictTexts = std::map<std::string, std::string>;
boost::asio::awaitable<utils::Result<RemoteConflictTexts, std::string>> fetch_remote_conflict_texts(
    LinkedInstance link, std::vector<Conflict> conflicts, const sources::RemoteModpack& remote,
    const ModpackJobContext& progress);

}  // namespace olvex::instance::modpack_update
