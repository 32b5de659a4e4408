/*
 * Builds the application context on a thread with a stack of chosen size and turns failures into a
 * message and an exit status. The caller blocks until that thread ends, so the result is shared
 * through a local variable without a lock.
 */
#include "shell/context_start.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <utility>

namespace olvex::shell {

namespace {

// `arg` points at the `body` parameter of run_on_thread_with_stack, which stays alive until the
// join.
void* thread_entry(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread;
  // If the size was refused, no thread is started on a default stack instead.
  const bool made = sized && pthread_create(&thread, &attr, thread_entry, &body) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return false;
  pthread_join(thread, nullptr);
  return true;
}

utils::Result<std::shared_ptr<const AppContext>, int> start_context(bridge::PageTable pages, std::ostream& err,
                                                                    const ContextStart& start) {
  std::optional<utils::Result<AppContext, std::string>> built;
  auto body = [&] {
    try {
      built.emplace(start.build(pages));
    } catch (const std::exception& e) {
      // An exception must not leave the thread's entry function, so it becomes an ordinary build
      // error.
      built.emplace(utils::fail(std::string(e.what())));
    }
  };
  // A replacement runner must also wait for `body`, which writes to `built` by reference.
  const auto& run = start.run_on_thread ? start.run_on_thread : run_on_thread_with_stack;
  if (!run(kContextThreadStack, body)) {
    err << "unable to create thread with 8MiB stack\n" << std::flush;
    return utils::fail(kContextFailureStatus);
  }
  if (!built || !*built) {
    err << "Cannot build the application context: " << (built ? built->error() : std::string("the thread ended early"))
        << "\n" << std::flush;
    return utils::fail(kContextFailureStatus);
  }
  return std::make_shared<const AppContext>(std::move(**built));
}

}  // namespace olvex::shell
