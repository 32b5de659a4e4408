// The executable's entry: says how the launcher is made (plugin table, set-up, dispatcher) and
// hands the command line to the front doors (shell/bridge/front_doors.hpp).

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/commands/launcher_commands.hpp"
#include "lib/exit_cleanup.hpp"
#include "lib/second_launch.hpp"
#include "lib/setup.hpp"
#include "shell/app.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge/page_table.hpp"
#include "shell/context_start.hpp"
#include "shell/bridge/front_doors.hpp"

namespace {

using namespace olvex;

// The set-up routine (lib/setup.hpp): one table of steps, each subsystem filling its own row.
utils::Result<void, std::string> launcher_setup(shell::AppHandle& app) { return lib::app_setup(app); }

utils::Result<shell::App, shell::BuildFailure> build_launcher(const std::shared_ptr<const shell::AppContext>& context,
                                                             const shell::bridge::LaunchMode& mode) {
  auto dispatcher = lib::launcher_dispatcher();
  if (!dispatcher) return utils::fail(shell::BuildFailure{dispatcher.error()});

  std::error_code ec;
  shell::LaunchRequest this_launch{mode.args, std::filesystem::current_path(ec).string()};
  // The desktop launcher takes the launches of others, `olvex host` their deep links; both
  // and `olvex invoke` meet a running launcher at the front door (which sends on or refuses)
  // before this.
  const bool host = mode.door == shell::bridge::FrontDoor::Host;
  const bool with_single_instance = mode.door == shell::bridge::FrontDoor::Desktop || host;

  shell::Builder builder;
  for (shell::Plugin& plugin : lib::launcher_plugins(std::move(this_launch), with_single_instance, host)) {
    builder.plugin(std::move(plugin));
  }
  builder.setup([mode](shell::AppHandle& app) -> utils::Result<void, std::string> {
    app.manage(mode);
    return launcher_setup(app);
  });
  builder.invoke_handler((*dispatcher)->invoke_handler());
  return builder.build(context);
}

// glibc serves a block of 128 KiB or more with a mapping of its own, returned when freed, but
// raises that bound to the largest such block freed so far: after one request or answer of a
// few megabytes (a group of thousands of downloads), the blocks of that size come from the
// arenas instead and their pages stay with the process once freed (3 to 4 MiB of the peak of
// such a group through `olvex host`). A fixed bound keeps large blocks in mappings of their own.
// The allocator's own variable, when set, decides instead.
void keep_large_blocks_mapped() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// glibc gives each thread that allocates an arena of its own, up to eight per processor, and an
// arena keeps the pages of its highest point. A transfer's steps run on whichever worker is free,
// so with tens of transfers at once every worker's arena rises to its own share of them at a
// different moment, and the process holds the sum of those highs rather than the highest sum:
// 64 transfers at once held 4 to 10 MiB more than 8 (about 180 KiB a transfer under load,
// against some 23 KiB a transfer in use), and four arenas took 2 to 7 MiB of that back. The
// price is the workers' waits on an arena's lock: with four, a quarter of the host's context
// switches in a group of small files at 8 at once were waits in malloc and free, and its files
// came 5 to 20 % slower than with eight, which hold about 1 MiB more at 64 at once. The
// allocator's own variable, when set, decides instead.
constexpr int kMallocArenas = 8;
void bound_allocator_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) (void)::mallopt(M_ARENA_MAX, kMallocArenas);
}

// The kernel grows a process's table of open files by doubling it, and while the process runs
// more than one thread each growth waits for every processor to pass a quiescent point before
// the old table goes: tens of milliseconds on a virtual machine, during which no thread of the
// process can open a file or a socket. A group of small files holds several hundred open at
// once (the sockets, the folders' handles, the task descriptors and the files waiting for
// their early write: about 770 at 8 at once in the asset store's layout), so it met three or
// four such growths, each stalling every transfer. Grown here once, while this is the only
// thread, the table costs a few kilobytes and no wait. Capped by the open-file limit.
constexpr rlim_t kOpenFilesAtStart = 1024;
void reserve_open_file_table() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = limit.rlim_cur < kOpenFilesAtStart ? limit.rlim_cur : kOpenFilesAtStart;
  if (wanted < 2) return;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return;
  const int high = ::fcntl(null, F_DUPFD_CLOEXEC, static_cast<int>(wanted - 1));
  if (high >= 0) ::close(high);
  ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
  reserve_open_file_table();
  keep_large_blocks_mapped();
  bound_allocator_arenas();
  std::vector<std::string> args(argv, argv + argc);
  // The application context, built once on a thread of its own; every front door reads it.
  auto context = shell::start_context(shell::bridge::PageTable::embedded(), std::cerr);
  if (!context) {
    std::cerr.flush();
    std::_Exit(context.error());
  }
  const std::shared_ptr<const shell::AppContext> shared = std::move(context).value();
  const shell::bridge::Launcher launcher{
      [shared](const shell::bridge::LaunchMode& mode) { return build_launcher(shared, mode); },
      lib::run_event_handler, shared->config.version, shared->deep_link_schemes(), /*own_data_folder=*/true};
  const int code = shell::bridge::run_front_door(std::move(args), launcher);
  // The runtime's workers outlive the front door (work still running at exit ends with the
  // process), so the process ends here without running static destructors and library clean-up
  // handlers under their feet: a worker releasing its last HTTP client while the TLS library
  // tears itself down would crash an exit that was meant to succeed.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
