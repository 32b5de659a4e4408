#include "runtime/clock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace olvex::runtime {

boost::asio::awaitable<void> RealSleeper::sleep(Duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Never destroyed: workers of the process-wide runtime may still sleep while static
// destructors run at exit, and a destroyed sleeper would be a pure virtual call.
RealClock& real_clock() noexcept {
  static RealClock* const clock = new RealClock;
  return *clock;
}

RealSleeper& real_sleeper() noexcept {
  static RealSleeper* const sleeper = new RealSleeper;
  return *sleeper;
}

}  // namespace olvex::runtime
