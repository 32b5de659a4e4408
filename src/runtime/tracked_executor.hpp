#pragma once
// An executor adaptor that counts every function it runs in a WorkTracker from the moment the
// function is submitted until it has run and been destroyed. Strands built over it count the
// handlers of the tasks that run on them, which is what makes "the runtime is idle" knowable.

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "runtime/idle_workers.hpp"
#include "runtime/work_tracker.hpp"

namespace olvex::runtime::detail {

template <class F>
class TrackedFunction {
 public:
  // The caller has already entered the tracker on behalf of this function.
  TrackedFunction(WorkTracker* tracker, F&& f) : tracker_(tracker), f_(std::move(f)) {}
  TrackedFunction(TrackedFunction&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : tracker_(std::exchange(other.tracker_, nullptr)), f_(std::move(other.f_)) {}
  TrackedFunction& operator=(TrackedFunction&&) = delete;
  ~TrackedFunction() { finish(); }

  void operator()() {
    note_handler_start();
    struct Finish {
      TrackedFunction* self;
      ~Finish() { self->finish(); }
    } finish{this};
    if (f_) (*f_)();
  }

 private:
  // The function's captures (a coroutine frame, a lock token) are destroyed before the work
  // counts as done, since destroying them can start new work.
  void finish() noexcept {
    f_.reset();
    if (WorkTracker* tracker = std::exchange(tracker_, nullptr)) tracker->leave();
  }

  WorkTracker* tracker_;
  std::optional<F> f_;
};

template <class Inner>
class TrackedExecutor {
 public:
  TrackedExecutor(const Inner& inner, WorkTracker* tracker) noexcept
      : inner_(inner), tracker_(tracker) {}

  template <class F>
  void execute(F&& f) const {
    if (tracker_ == nullptr) {
      boost::asio::execution::execute(inner_, std::forward<F>(f));
      return;
    }
    tracker_->enter();
    TrackedFunction<std::decay_t<F>> tracked(tracker_, std::decay_t<F>(std::forward<F>(f)));
    boost::asio::execution::execute(inner_, std::move(tracked));
  }

  template <class Property>
  auto query(const Property& p) const
      noexcept(noexcept(boost::asio::query(std::declval<const Inner&>(), p)))
          -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
    return boost::asio::query(inner_, p);
  }

  template <class Property>
  auto require(const Property& p) const
      -> TrackedExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), p))>> {
    return {boost::asio::require(inner_, p), tracker_};
  }

  template <class Property>
  auto prefer(const Property& p) const
      -> TrackedExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), p))>> {
    return {boost::asio::prefer(inner_, p), tracker_};
  }

  friend bool operator==(const TrackedExecutor& a, const TrackedExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.tracker_ == b.tracker_;
  }
  friend bool operator!=(const TrackedExecutor& a, const TrackedExecutor& b) noexcept {
    return !(a == b);
  }

  const Inner& inner() const noexcept { return inner_; }
  WorkTracker* tracker() const noexcept { return tracker_; }

 private:
  Inner inner_;
  WorkTracker* tracker_;
};

}  // namespace olvex::runtime::detail
