#pragma once
// The per-instance turn of every writer of an instance's "olvexcfg.json": held from the change
// through its save (and, where the writer keeps the instance map in step, through that too), so
// the saves of one instance run one after another in the order they came, while different
// instances never wait for each other. Taken after LOADER_LIFECYCLE_LOCK and before the instance
// map's mutex, never the other way round.
//
//   auto turn = co_await lock_instance_save(id);   // released when `turn` goes

#include <memory>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_mutex.hpp"

namespace olvex::instance {

using InstanceSaveLock = runtime::AsyncMutex<std::monostate>;
using InstanceSaveTurn = InstanceSaveLock::Guard;

// The lock of that id, kept for the run (a lock is a few bytes): taken only for the ids of
// instances that were found, never for an id a caller made up.
std::shared_ptr<InstanceSaveLock> instance_save_lock(const std::string& instance_id);

boost::asio::awaitable<InstanceSaveTurn> lock_instance_save(const std::string& instance_id);

}  // namespace olvex::instance
