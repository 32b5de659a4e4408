#pragma once
// The running update preparation of each instance, by instance id, so that a newer preparation
// or a job that needs the instance can stop it. Entries are the preparations' abort handles;
// aborting one ends its task at its next suspension point, and the task's end drops its job
// registration with it.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/join_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::instance::modpack_update {

// Removes the instance's entry, if any, and aborts its task. A poisoned registry does nothing.
void cancel_prepare(std::string_view instance_id);

// Stores the handle under the id, replacing an entry without aborting its task. A poisoned
// registry skips it.
void store_prepare_task(const std::string& instance_id, runtime::AbortHandle task);

// Removes the id's entry only when it still belongs to the task of that id.
void forget_prepare_task(const std::string& instance_id, std::uint64_t task_id);

// Whether the id has an entry now (the task of `task_id`, when one is given).
bool has_prepare_task(std::string_view instance_id, std::uint64_t task_id = 0);

using PrepareAnswer = utils::Result<std::string, utils::OlvexError>;

// The rules of the prepare command around its body: the instance's running preparation is
// cancelled, the body runs as a task of its own registered under the id, and its entry goes
// when it ends unless a later preparation replaced it. An aborted body answers
// "MODPACK_UPDATE_PREPARE_CANCELLED"; one that threw answers a text naming the failed task.
boost::asio::awaitable<PrepareAnswer> run_prepare_task(runtime::Runtime& runtime, std::string instance_id,
                                                       boost::asio::awaitable<PrepareAnswer> body);

}  // namespace olvex::instance::modpack_update
