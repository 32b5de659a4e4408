/*
 * Shows a message box without a window: the request is recorded, written to a stream and answered
 * at once. DesktopMessageBox takes its answer from a RecordingMessageBox of its own and afterwards
 * sends title and text as a notification, so the notification's fate cannot change the answer.
 */
#include "platform/message_box.hpp"

#include <iostream>

#include "platform/environment.hpp"
#include "platform/notifications.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::platform {
namespace {

const char* icon_name(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::info: return "info";
    case MessageBoxIcon::warning: return "warning";
    case MessageBoxIcon::error: return "error";
    case MessageBoxIcon::none: break;
  }
  return "none";
}

}  // namespace

RecordingMessageBox::RecordingMessageBox(std::ostream* out) : out_(out) {}
RecordingMessageBox::RecordingMessageBox() : out_(&std::cerr) {}

MessageBoxAnswer RecordingMessageBox::show(const MessageBoxRequest& request) {
  // One lock covers both the list and the stream, so blocks from two threads using the same box do
  // not mix and appear in the order they were recorded.
  std::lock_guard lock(mutex_);
  shown_.push_back(request);
  if (out_ != nullptr) {
    *out_ << "[message box: " << icon_name(request.icon) << "] " << request.title << '\n'
          << request.text << '\n';
    out_->flush();
  }
  return request.buttons == MessageBoxButtons::yes_no ? MessageBoxAnswer::yes
                                                      : MessageBoxAnswer::ok;
}

std::vector<MessageBoxRequest> RecordingMessageBox::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

DesktopMessageBox::DesktopMessageBox(const Environment* env, std::string app_name, std::filesystem::path app_icon)
    : env_(env != nullptr ? env : &process_environment()),
      app_name_(std::move(app_name)),
      app_icon_(std::move(app_icon)) {}

MessageBoxAnswer DesktopMessageBox::show(const MessageBoxRequest& request) {
  const MessageBoxAnswer answer = text_.show(request);
  // The recording box has released its lock by now, so a slow bus delays this caller without
  // blocking others from recording.
  auto sent = send_desktop_notification(*env_, DesktopNotification{app_name_, app_icon_.string(), request.title, request.text});
  if (!sent) OLVEX_LOG_INFO("app_lib", "The message box \"{}\" reached no notification server: {}", request.title, sent.error());
  return answer;
}

}  // namespace olvex::platform
