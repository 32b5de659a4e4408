#pragma once
// WakeSignal: wakes every current listener at once. A listener subscribes before it reads the
// state it waits on, so a change made between its read and its sleep still reaches it; the
// subscription ends with its handle (a waiter dropped mid-wait leaves nothing behind).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace olvex::instance::modpack_update {

class WakeSignal {
  struct State {
    std::mutex mutex;
    std::uint64_t next_key = 0;
    std::map<std::uint64_t, std::function<void()>> listeners;
  };

 public:
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept : state_(std::move(other.state_)), key_(other.key_) {}
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        end();
        state_ = std::move(other.state_);
        key_ = other.key_;
      }
      return *this;
    }
    ~Subscription() { end(); }

   private:
    friend class WakeSignal;
    Subscription(std::weak_ptr<State> state, std::uint64_t key) : state_(std::move(state)), key_(key) {}
    void end() noexcept;

    std::weak_ptr<State> state_;
    std::uint64_t key_ = 0;
  };

  WakeSignal() : state_(std::make_shared<State>()) {}
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // `wake` runs on the notifying thread, outside the signal's lock; it must not block.
  Subscription subscribe(std::function<void()> wake);
  void notify_all();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace olvex::instance::modpack_update
