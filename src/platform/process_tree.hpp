#pragma once
// The descendants of a child process, found in the system's process table (/proc), and their
// end. A child that starts a program in a session of its own, or one that leaves an orphan
// behind, takes it out of its process group: such processes are found by their parent links
// while those hold, and by a mark the child's environment carries (one "NAME=VALUE" entry that
// every descendant inherits), which still names them after their parent has gone, even after
// the launcher itself was killed.
//
// Every process is signalled through a pidfd opened after it was found, and its start time is
// read again through /proc once the pidfd is open: a pid that another process took in between
// is never signalled. Only processes of the caller's effective user count.
//
// The children the process starts itself are each waited for and reaped by the code that
// started them (the game's watch, a captured program's run, the opener, the update's watch);
// every start goes through an OwnChildStart. A child no start noted is one the process adopted
// as a child subreaper: nobody waits for it, so the process reaps it once it has ended.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

namespace olvex::platform {

// How often a child subreaper looks for adopted children that have ended: one that ends stays a
// zombie this long at most. A look reads the process table, a few milliseconds. Once the process
// is no subreaper, the children it adopted are waited for through pidfds instead, and reaped as
// they end.
inline constexpr std::chrono::seconds kAdoptedReapEvery{1};

// Past this many adopted children left once the process is no subreaper, the reaper goes on
// reading the process table once a second instead of holding a descriptor for each; so it does
// while a pidfd cannot be had for one of them.
inline constexpr std::size_t kAdoptedWatchLimit = 64;

// Held from before a child of the process exists until its pid is noted, so that the reaping of
// adopted children, which takes the same lock, never takes a child whose starter waits for it.
class OwnChildStart {
 public:
  OwnChildStart();
  OwnChildStart(const OwnChildStart&) = delete;
  OwnChildStart& operator=(const OwnChildStart&) = delete;

  // The child started, before anyone may reap it.
  void started(pid_t pid);

 private:
  std::unique_lock<std::mutex> lock_;
};

// Reaps the ended children of the process that no OwnChildStart noted; answers how many such
// children still run. Never waits.
std::size_t reap_adopted_children();

// Makes the calling process a child subreaper, or no longer one: the orphans of its descendants
// become its children instead of init's, so they stay within its reach. While it is one, and
// afterwards until the last child it adopted has gone, a thread reaps the adopted children that
// end (within kAdoptedReapEvery). Answers whether the system took it.
bool set_child_subreaper(bool on);

// Whether a live process of the caller's user other than the caller runs the file at `path`
// (the same file, by device and inode). False when the file cannot be read.
bool executable_in_use(const std::filesystem::path& path);

// Ends `root` (0: none) with every live process that descends from it through parent links or
// whose environment holds the entry `mark` (empty: none), the caller aside. They are stopped
// (SIGSTOP, so none can start another) round after round until a scan finds no new one, then
// killed (SIGKILL); the call waits up to `limit` for their end and reaps those that are the
// caller's children by then, `root` aside (its owner reaps it). Answers how many it killed.
std::size_t end_process_tree(pid_t root, std::string_view mark, std::chrono::milliseconds limit);

}  // namespace olvex::platform
