#include "platform/notifications.hpp"

#include <iostream>

namespace olvex::platform {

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
