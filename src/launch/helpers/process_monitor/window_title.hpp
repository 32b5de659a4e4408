#pragma once
// The window-title loop of one game: every 2 seconds, while it is not stopped, it gives each
// top-level window of the game the user's custom title (through X11 where a display exists;
// without one it only waits). A blank title makes every pass do nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace olvex::launch {

inline constexpr std::chrono::seconds kTitleRefreshInterval{2};

class TitleStop {
 public:
  void stop();
  // Waits up to `limit`; answers whether the loop is stopped.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// Blocks until stopped; runs on the blocking pool.
void game_window_title_loop(pid_t pid, std::string title, TitleStop& stop,
                            std::chrono::milliseconds interval = kTitleRefreshInterval);

}  // namespace olvex::launch
