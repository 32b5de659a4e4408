#pragma once
// The Java list: the runtimes found by the last refresh, one entry per executable, majors
// descending and, among equal majors, shorter paths first. Registered empty at set-up and
// replaced whole by each refresh (the start-up task, retrieve_java_list, every launch
// preparation); nothing is cached between refreshes.
//
// A refresh probes without holding any lock: the configuration is read once for its extra
// paths, then taken again, with the list after it, only to drop a global Java path that is
// gone and to put the new list in place. So a probe that hangs until its time-out stalls only
// its own refresh, never a command waiting on the configuration. Of refreshes that overlap,
// the list of the one started last stays, whichever finishes last.

#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/java/java_discovery.hpp"
#include "launcher_config/java/java_info.hpp"
#include "launcher_config/java/java_probe.hpp"
#include "runtime/poison_mutex.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_config {
struct LauncherConfig;
}

namespace olvex::launcher_config::java {

using JavaList = std::vector<JavaInfo>;
using ManagedJavaList = runtime::PoisonMutex<JavaList>;

// The candidates probed in order (scanned ones, then the extra paths), the first of each
// executable kept, then sorted.
JavaList build_java_list(std::span<const std::string> scanned, std::span<const std::string> extra_paths,
                         const ProbeOptions& options = {});
// Stable: majors descending, then the byte length of the path ascending.
void sort_java_list(JavaList& list);
// Empties globalGameConfig.gameJava.execPath when no entry has that path; true when it did.
// In memory only: the next save of the configuration writes it.
bool drop_vanished_global_java(LauncherConfig& config, const JavaList& list);

// The whole refresh on the calling thread (it probes: keep it off the runtime's workers).
// Set-up must have registered the configuration and the Java list. A poisoned configuration
// leaves out the extra paths and the clean-up of the global path; a poisoned list is left
// as it is.
void refresh_java_list_blocking(const shell::AppHandle& app, const ProbeOptions& options = {});
// The same on the blocking pool.
boost::asio::awaitable<void> refresh_java_list(shell::AppHandle app);

}  // namespace olvex::launcher_config::java
