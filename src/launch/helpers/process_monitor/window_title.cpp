/*
 * Retitles a game's windows on a timer whose pause is a wait on a condition variable, so a stop
 * cuts the pause short.
 */
#include "launch/helpers/process_monitor/window_title.hpp"

#include <memory>
#include <string_view>

#include "platform/window_titles.hpp"
#include "utils/blank_text.hpp"

namespace olvex::launch {

void TitleStop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool TitleStop::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The flag stays set, so a stop that came before this wait is still seen.
  return changed_.wait_for(lock, limit, [this] { return stopped_; });
}

void game_window_title_loop(pid_t pid, std::string title, TitleStop& stop, std::chrono::milliseconds interval) {
  const bool blank = utils::blank(title);
  std::unique_ptr<platform::WindowTitles> titles;
  while (!stop.wait_for(interval)) {
    if (blank) continue;
    // Made on the first pass that needs it, then reused.
    if (!titles) titles = std::make_unique<platform::WindowTitles>();
    (void)titles->set_titles(pid, title);
  }
}

}  // namespace olvex::launch
