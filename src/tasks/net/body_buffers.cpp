#include "tasks/net/body_buffers.hpp"

#include <utility>

namespace olvex::tasks::net {

BodyBuffers::Arrival::Arrival(BodyBuffers& owner) noexcept : owner_(owner) {
  std::lock_guard lock(owner_.mutex_);
  ++owner_.arriving_;
}

BodyBuffers::Arrival::~Arrival() {
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(owner_.mutex_);
    const std::size_t bound = --owner_.arriving_ * owner_.kept_per_body_;
    // The last body's end frees every window, outside the lock; another's only its share.
    if (bound == 0) {
      dropped.swap(owner_.kept_);
    } else if (owner_.kept_.size() > bound) {
      owner_.kept_.resize(bound);
    }
  }
}

std::string BodyBuffers::take() {
  {
    std::lock_guard lock(mutex_);
    if (!kept_.empty()) {
      std::string window = std::move(kept_.back());
      kept_.pop_back();
      return window;
    }
  }
  std::string window;
  window.reserve(window_bytes_);
  return window;
}

void BodyBuffers::give_back(std::string buffer) noexcept {
  // Any other block is freed as it would have been: a window that grew went to a new block.
  if (buffer.capacity() < window_bytes_ || buffer.capacity() > 2 * window_bytes_) return;
  buffer.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() >= arriving_ * kept_per_body_) return;
  try {
    kept_.push_back(std::move(buffer));
  } catch (...) {
    // No room to list it: it is freed like any other.
  }
}

std::size_t BodyBuffers::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace olvex::tasks::net
