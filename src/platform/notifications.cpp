#include "platform/notifications.hpp"

#include <iostream>

#include "platform/glib_support.hpp"

namespace olvex::platform {

namespace {

// Servers that announce "body-markup" read the body as markup: a path or an error text holding
// "&" or "<" would show wrong or not at all. The summary is never read as markup.
std::string body_as_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

utils::Result<void, std::string> send_desktop_notification(const Environment& env,
                                                           const DesktopNotification& notification) {
  if (!glib::libraries_available()) return utils::fail(std::string("GLib's GIO library cannot be loaded"));
  const gchar* const no_actions[] = {nullptr};
  const std::string body = body_as_markup(notification.body);
  // Not replacing an earlier one (0), no hints (a null array of a definite type is empty), the
  // server's own display time (-1).
  GVariant* arguments = g_variant_new("(susss^asa{sv}i)", notification.app_name.c_str(), guint32{0},
                                      notification.app_icon.c_str(), notification.summary.c_str(),
                                      body.c_str(), no_actions, nullptr, gint32{-1});
  auto sent = glib::call_session_bus(env,
                                     {"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "Notify"},
                                     arguments, "(u)");
  if (!sent) return utils::fail(std::move(sent).error().message);
  return utils::ok;
}

RecordingNotifier::RecordingNotifier(std::ostream* out) : out_(out) {}
RecordingNotifier::RecordingNotifier() : out_(&std::cerr) {}

void RecordingNotifier::notify(const Notification& notification) {
  std::lock_guard lock(mutex_);
  sent_.push_back(notification);
  if (out_ != nullptr) {
    *out_ << "[notification] " << notification.title << ": " << notification.body << '\n';
    out_->flush();
  }
}

std::vector<Notification> RecordingNotifier::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace olvex::platform
