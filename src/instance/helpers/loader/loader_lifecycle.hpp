#pragma once
// The loader life-cycle guard: one process-wide asynchronous lock that keeps every step which
// rewrites an instance's loader state or its "olvexcfg.json" apart from the rebuild of the
// instance map. The instance refresh and the scan of one game directory hold it for their whole
// run; loader installs, modpack unlink and follow changes, campus install and publishing steps
// take it for theirs. It is always the first lock taken, and it is awaited, never blocked on.
//
//   auto guard = co_await LOADER_LIFECYCLE_LOCK.lock();   // released when `guard` goes

#include "runtime/async_mutex.hpp"

namespace olvex::instance::helpers::loader {

// Nothing is guarded but the order of the holders.
struct LoaderLifecycle {};

using LoaderLifecycleLock = runtime::AsyncMutex<LoaderLifecycle>;

// Never destroyed: a task still queued on it while the process ends must not meet a lock that
// static destruction has already taken apart.
extern LoaderLifecycleLock& LOADER_LIFECYCLE_LOCK;

}  // namespace olvex::instance::helpers::loader
