#include "platform/message_box.hpp"

#include <iostream>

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

}  // namespace olvex::platform
