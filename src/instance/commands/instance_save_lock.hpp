#pragma once
// The per-instance turn of the commands that change an instance's record and write its
// "olvexcfg.json" (the settings commands, the relabelling): held from the change through its
// save, so the saves of one instance run one after another in the order they came and the file
// ends with the record as it stands, while different instances never wait for each other.
//
//   auto turn = co_await instance_save_lock(id).lock();   // released when `turn` goes

#include <memory>
#include <string>
#include <variant>

#include "runtime/async_mutex.hpp"

namespace olvex::instance::commands {

using InstanceSaveLock = runtime::AsyncMutex<std::monostate>;

// The lock of that id, kept for the run (a lock is a few bytes; ids are few).
std::shared_ptr<InstanceSaveLock> instance_save_lock(const std::string& instance_id);

}  // namespace olvex::instance::commands
