#pragma once
// The system clipboard, for text. A desktop with a Wayland or X display gets the text through
// "wl-copy" or "xclip -selection clipboard" (found in PATH); without a display, or without
// either program, the text is kept in this process so that a later read still finds it.
// Writes fail with a readable text when the program cannot be started or ends with an error.

#include <mutex>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace olvex::shell {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual utils::Result<void, std::string> write_text(const std::string& text) = 0;
  // The last text written through this clipboard, for the in-process store.
  virtual std::optional<std::string> last_text() const = 0;
};

class SystemClipboard final : public Clipboard {
 public:
  utils::Result<void, std::string> write_text(const std::string& text) override;
  std::optional<std::string> last_text() const override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> last_;
};

// The clipboard the shell uses when none was registered in the managed state.
Clipboard& system_clipboard();

}  // namespace olvex::shell
