#pragma once
// The native message box. There is no toolkit at this layer: the box is written to standard
// error and answered at once as if its first button (OK) was pressed, and every request is
// kept so that tests can read what the launcher asked to show. The desktop's box also sends it
// to the notification server, where the session has one.

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace olvex::platform {

class Environment;

enum class MessageBoxIcon { none, info, warning, error };
enum class MessageBoxButtons { ok, ok_cancel, yes_no };
enum class MessageBoxAnswer { ok, cancel, yes, no };

struct MessageBoxRequest {
  std::string title;
  std::string text;
  MessageBoxIcon icon = MessageBoxIcon::none;
  MessageBoxButtons buttons = MessageBoxButtons::ok;

  friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Blocks until the box is dismissed; answers the button pressed.
  virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
};

class RecordingMessageBox final : public MessageBox {
 public:
  // `out` receives one block per box; null writes nothing.
  explicit RecordingMessageBox(std::ostream* out);
  RecordingMessageBox();  // standard error

  // Answers ok for OK and OK/Cancel boxes, yes for Yes/No boxes.
  MessageBoxAnswer show(const MessageBoxRequest& request) override;
  std::vector<MessageBoxRequest> shown() const;

 private:
  std::ostream* out_;
  mutable std::mutex mutex_;
  std::vector<MessageBoxRequest> shown_;
};

// The recording box's block on standard error, and the box's title and text as a notification of
// `app_name` with `app_icon` (send_desktop_notification) where the session bus of `env` answers:
// a box with one button asks nothing the notification cannot tell. Where none answers, one log
// line says so. Blocks for at most a second: not for the dispatcher.
class DesktopMessageBox final : public MessageBox {
 public:
  // `env` outlives the box; null: the process environment.
  DesktopMessageBox(const Environment* env, std::string app_name, std::filesystem::path app_icon);

  MessageBoxAnswer show(const MessageBoxRequest& request) override;

 private:
  const Environment* env_;
  std::string app_name_;
  std::filesystem::path app_icon_;
  RecordingMessageBox text_;
};

}  // namespace olvex::platform
