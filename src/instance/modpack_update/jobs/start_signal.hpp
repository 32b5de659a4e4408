#pragma once
// StartSignal: a one-shot go-ahead carrying no value, from the side that starts a background
// task to the task itself. The task is spawned first and told to go only once everything it
// relies on is in place (its join handle stored, for one). The sender going away without a
// signal is an answer too: the task learns that it must not run, instead of waiting forever.

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace olvex::instance::modpack_update {

namespace detail {
struct StartSignalState;
}

class StartSignalSender {
 public:
  StartSignalSender() = default;
  explicit StartSignalSender(std::shared_ptr<detail::StartSignalState> state) : state_(std::move(state)) {}
  StartSignalSender(StartSignalSender&&) noexcept = default;
  StartSignalSender& operator=(StartSignalSender&& other) noexcept;
  StartSignalSender(const StartSignalSender&) = delete;
  StartSignalSender& operator=(const StartSignalSender&) = delete;
  // Without a send first, the receiver learns that the signal is dropped.
  ~StartSignalSender() { drop(); }

  // Lets the receiver go, now or whenever it comes to wait. Only the first call counts.
  void send();
  void drop() noexcept;

 private:
  std::shared_ptr<detail::StartSignalState> state_;
};

class StartSignalReceiver {
 public:
  StartSignalReceiver() = default;
  explicit StartSignalReceiver(std::shared_ptr<detail::StartSignalState> state) : state_(std::move(state)) {}

  // True once the signal is sent, false once the sender went without sending. One waiter at a
  // time; an aborted wait ends with operation_aborted.
  boost::asio::awaitable<bool> wait();

 private:
  std::shared_ptr<detail::StartSignalState> state_;
};

std::pair<StartSignalSender, StartSignalReceiver> make_start_signal();

}  // namespace olvex::instance::modpack_update
