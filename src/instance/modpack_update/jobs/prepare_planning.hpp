#pragma once
// Planning an update for the prepare command, inside the preparation's job slot: the running
// game refused, an interrupted update recovered under the update lock, the target looked up,
// the stored plan answered when nothing it was made from changed, else a fresh plan (by range
// reads of a platform archive when possible, else through the shared planning road) stored in
// the plan cache with the paths it depends on and their fingerprint.

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {
struct ModpackBaseline;
}

namespace olvex::instance::modpack_update {

// The planning body for a linked instance whose job slot the caller holds; `optional_choice` is
// normalized. Fails with an error text: "MODPACK_UPDATE_RUNNING", "MODPACK_UPDATE_BUSY" (the
// update lock is held), "MODPACK_UPDATE_BASELINE_MISSING", the recovery's text,
// "MODPACK_UPDATE_LINE_GONE", "MODPACK_UPDATE_STALE" (nothing newer), a fingerprint's I/O text,
// or the text of the lookup or planning step that failed. A plan cache that cannot be written
// is only warned.
boost::asio::awaitable<utils::Result<UpdatePlan, std::string>> prepare_update_plan(
    shell::AppHandle app, LinkedInstance link, std::string instance_id, std::vector<std::string> optional_choice);

}  // namespace olvex::instance::modpack_update
