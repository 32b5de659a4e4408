#pragma once
// The client files step of a campus install: it follows the task group that downloads the
// instance's game client (the creation's "game-client?<name>", or a later "retry-game-client?"
// group), retries a failed group once when the install allows it, prepares and schedules the
// downloads itself when no group is left to follow, and ends with the check that the client jar
// is there. It runs as the install's client task, beside the planning, and publishes its result
// in the install's client group.
//
// Its looks every 250 ms and the waits between asset index attempts race the install's cancel
// request and the install-finished flag, so either stops the step at once.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Sleeper;
}

namespace olvex::instance::modpack_update {

inline constexpr std::chrono::milliseconds kClientGroupLookPause{250};
inline constexpr std::string_view kRetryClientGroupPrefix = "retry-game-client?";

struct ClientFilesStepInput {
  shell::AppHandle app;
  // `name` and `versionPath` name the version JSON, the jar and the groups.
  Instance instance;
  std::string instance_id;
  std::shared_ptr<SharedClientGroup> group;
  // The install's resume flag: one retry of a failed group is allowed.
  bool retry_permitted = false;
  // The pauses; null is the task monitor's sleeper (real time without a monitor).
  runtime::Sleeper* sleeper = nullptr;
};

// Success once every task of the followed group is Completed (or nothing had to be fetched) and
// the jar is a file. Errors: "MODPACK_INSTALL_INTERRUPTED" (cancelled, the install finished, a
// failed group without retry, no jar at the end), "INVALID_SOURCE_PATH", "CLIENT_JSON_PARSE_ERROR",
// "ASSET_INDEX_PARSE_ERROR", the poisoned-lock text of the configuration, and the texts of the
// version JSON's read, of the downloads' preparation, of scheduling and of the record's write.
boost::asio::awaitable<utils::Result<void, std::string>> run_client_files_step(ClientFilesStepInput input);

// Runs the step as a task of its own and stores its outcome in the group (a crash or an abort
// of that task: the warning "campus client follower terminated: {}" and
// "MODPACK_INSTALL_TASK_FAILED"), waking every waiter.
boost::asio::awaitable<void> campus_client_follower(ClientFilesStepInput input);

// A fresh Pending group and the running follower's join handle.
struct SpawnedClientGroup {
  std::shared_ptr<SharedClientGroup> group;
  runtime::JoinHandle<void> task;
};
SpawnedClientGroup spawn_client_group(shell::AppHandle app, Instance instance, std::string instance_id,
                                      bool resume);

// Sets the install-finished flag and wakes the step, so that it stops at once.
void mark_install_finished(SharedClientGroup& group);

// Completes once the install's cancel is requested or its install-finished flag is set.
boost::asio::awaitable<void> wait_client_step_stop(std::string instance_id, std::shared_ptr<SharedClientGroup> group);

}  // namespace olvex::instance::modpack_update
