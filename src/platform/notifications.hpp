#pragma once
// Desktop notifications. The notifier below writes each notification to standard error and
// keeps it so that tests can read it; send_desktop_notification hands one to the desktop's
// notification server on the session bus.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace olvex::platform {

class Environment;

struct Notification {
  std::string title;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
};

// What the desktop's notification server shows: the sending application's name and icon (a
// file path or an icon name; empty for none), a summary and a body, both plain text (the body's
// "&", "<" and ">" are sent escaped, for servers that read it as markup).
struct DesktopNotification {
  std::string app_name;
  std::string app_icon;
  std::string summary;
  std::string body;
};

// org.freedesktop.Notifications' Notify on the session bus of `env` (platform/glib_support.hpp),
// shown for the server's default time. Blocks for at most kSessionBusCallLimit: call it off the
// dispatcher. Fails with the reason when no server took it.
utils::Result<void, std::string> send_desktop_notification(const Environment& env,
                                                           const DesktopNotification& notification);

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns at once; delivery is not confirmed.
  virtual void notify(const Notification& notification) = 0;
};

class RecordingNotifier final : public Notifier {
 public:
  // `out` receives one line per notification; null writes nothing.
  explicit RecordingNotifier(std::ostream* out);
  RecordingNotifier();  // standard error

  void notify(const Notification& notification) override;
  std::vector<Notification> sent() const;

 private:
  std::ostream* out_;
  mutable std::mutex mutex_;
  std::vector<Notification> sent_;
};

}  // namespace olvex::platform
