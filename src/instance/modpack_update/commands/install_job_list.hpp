#pragma once
// The campus install jobs on disk that no job works on (waiting for their first start, failed,
// or interrupted by the end of the process), as the pages offer them to resume or discard; and
// the commands that prime and clear the channel's project listing slot.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "runtime/clock.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

// Written with its keys in this order, every key present.
struct InstallJobEntry {
  std::string instance_id;
  std::string instance_name;
  std::string label;
  std::string phase;
  std::optional<std::string> error;
  bool resumable = true;
  std::optional<std::string> group;
  std::optional<InstallProgress> progress;
  friend bool operator==(const InstallJobEntry&, const InstallJobEntry&) = default;
};
OLVEX_RECORD_DECLARE(InstallJobEntry)

// The scanned community instances with a record and no registered job (a poisoned registry
// hides them all); a record still "installing" is shown as failed with
// "MODPACK_INSTALL_INTERRUPTED". Blocking: it scans the game directories.
std::vector<InstallJobEntry> list_campus_modpack_install_jobs(const shell::AppHandle& app);

// Fetches the project listing into the slot, stored as read at `clock.now()`; a failure is only
// logged and empties the slot.
boost::asio::awaitable<void> prime_campus_listing_slot(shell::AppHandle app,
                                                       const runtime::Clock& clock = runtime::real_clock());

// list_campus_modpack_install_jobs and clear_campus_listing (in call), prime_campus_listing
// (spawned).
void register_install_job_list_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
