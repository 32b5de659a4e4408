#pragma once
// Pieces shared by the waiting primitives (semaphore, locks, virtual timers, blocking jobs).
//
// Completion<Args...> holds the continuation of one suspended operation. Completing it posts the
// continuation to the executor it belongs to (a task's strand), never runs it inline: whoever
// releases a permit or fires a timer keeps its own thread, and the woken task resumes where it
// lives. A Completion destroyed without being completed destroys the continuation, which for a
// coroutine tears its frame down (RAII in the frame runs).
//
// on_cancel() hooks the operation's cancellation slot (how an aborted task or a time-out reaches
// the operation it is waiting on). The hook may run after the operation completed, so it must
// find its waiter by a key and do nothing when the waiter is gone.

#include <memory>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>

namespace olvex::runtime::detail {

template <class... Args>
class Completion {
 public:
  Completion() = default;
  template <class Handler>
    requires(!std::is_same_v<std::decay_t<Handler>, Completion>)
  explicit Completion(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Posts the continuation with these arguments. Completing an empty Completion does nothing.
  void complete(Args... args) {
    if (auto impl = std::move(impl_)) impl->post(std::move(args)...);
  }
  // The same as a continuation of the running handler: on one of the runtime's threads the
  // continuation runs there once the handler has returned, without waking another thread;
  // elsewhere it is posted.
  void complete_after(Args... args) {
    if (auto impl = std::move(impl_)) impl->defer(std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post(Args&&... args) = 0;
    virtual void defer(Args&&... args) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler&& h) : handler(std::move(h)) {}
    explicit Impl(const Handler& h) : handler(h) {}
    void post(Args&&... args) override {
      boost::asio::post(boost::asio::append(std::move(handler), std::move(args)...));
    }
    void defer(Args&&... args) override {
      boost::asio::defer(boost::asio::append(std::move(handler), std::move(args)...));
    }
    Handler handler;
  };

  std::unique_ptr<Base> impl_;
};

template <class Handler, class Hook>
void on_cancel(Handler& handler, Hook&& hook) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  if (!slot.is_connected()) return;
  slot.assign([hook = std::forward<Hook>(hook)](boost::asio::cancellation_type type) mutable {
    if (type != boost::asio::cancellation_type::none) hook();
  });
}

}  // namespace olvex::runtime::detail
