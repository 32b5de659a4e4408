#pragma once
// Runs coroutines on an io_context with two worker threads and waits for their result, so a
// test can drive the asynchronous HTTP client from its own thread. Declare the runner before
// the clients: they must go before the io_context does.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>
#include <vector>

namespace olvex::test::http {

class AsyncRunner {
 public:
  explicit AsyncRunner(int threads = 2) : guard_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~AsyncRunner() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(io_, std::move(work), boost::asio::use_future).get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace olvex::test::http
