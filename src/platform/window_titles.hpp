#pragma once
// Giving another process's top-level windows a title, through the X display named by
// $DISPLAY. Without a display (or when it cannot be opened) nothing is done.

#include <memory>
#include <string>

#include <sys/types.h>

namespace olvex::platform {

class WindowTitles {
 public:
  // Connects to $DISPLAY; connected() is false when there is none.
  WindowTitles();
  ~WindowTitles();
  WindowTitles(const WindowTitles&) = delete;
  WindowTitles& operator=(const WindowTitles&) = delete;

  bool connected() const noexcept { return impl_ != nullptr; }
  // Sets the title of every top-level window whose _NET_WM_PID is `pid`; answers how many.
  int set_titles(pid_t pid, const std::string& title);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace olvex::platform
