#pragma once
// How the C library's allocator is set up for the launcher's process, before its first thread.
//
// glibc gives each thread that meets a busy arena an arena of its own, up to eight per core.
// The launcher's threads hand blocks to each other all the time (a coroutine frame made on one
// runtime worker ends on another, a transfer's buffers are made on the client's thread and freed
// on a worker), so each arena keeps free blocks that only its own threads reuse, and a many-file
// download leaves every arena's heap as large as its busiest moment. A small fixed number of
// arenas, whose blocks all threads reuse, keeps the resident size near what is in use; the
// per-thread cache in front of each arena still serves most small blocks without a lock.

namespace olvex::lib {

// The number of arenas set_up_allocator() allows.
inline constexpr int kAllocatorArenas = 2;

// Sets the arena limit, unless the environment already sets it (GLIBC_TUNABLES names
// glibc.malloc.arena_max), which then stands. Call it at the start of main, before any thread
// is made: arenas that exist already stay.
void set_up_allocator() noexcept;

}  // namespace olvex::lib
