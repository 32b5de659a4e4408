#pragma once
// The one handler type WebSocket's operations are instantiated for: any handler of the
// signature, behind a plain type that keeps the handler's executor. (Asio's
// any_completion_handler would do, but this Beast posts through its handler's executor with
// blocking.never, which any_completion_executor does not offer.)

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>

namespace olvex::shell::bridge {

template <class Signature>
class SocketCompletion;

template <class... Args>
class SocketCompletion<void(Args...)> {
 public:
  using executor_type = boost::asio::any_io_executor;

  // A handler without an executor of its own (a plain function object) gets the stream's, by
  // fall_back_to() before the operation starts.
  template <class Handler>
    requires(!std::is_same_v<std::decay_t<Handler>, SocketCompletion>)
  SocketCompletion(Handler&& handler)
      : executor_(boost::asio::get_associated_executor(handler, executor_type())),
        call_(std::make_unique<Model<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  SocketCompletion(SocketCompletion&&) noexcept = default;
  SocketCompletion& operator=(SocketCompletion&&) noexcept = default;

  executor_type get_executor() const noexcept { return executor_; }

  void fall_back_to(const executor_type& executor) {
    if (!executor_) executor_ = executor;
  }

  void operator()(Args... args) {
    auto call = std::move(call_);
    call->invoke(std::move(args)...);
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void invoke(Args&&... args) = 0;
  };
  template <class Handler>
  struct Model final : Concept {
    explicit Model(Handler&& h) : handler(std::move(h)) {}
    explicit Model(const Handler& h) : handler(h) {}
    void invoke(Args&&... args) override { std::move(handler)(std::move(args)...); }
    Handler handler;
  };

  executor_type executor_;
  std::unique_ptr<Concept> call_;
};

}  // namespace olvex::shell::bridge
