#pragma once
// Building the application context at start: on a thread of its own with an 8 MiB stack, which
// the caller waits for. A failed build ends the start with status 101 after its message on the
// error output; a thread that cannot be had, with "unable to create thread with 8MiB stack".
//
//   auto context = start_context(bridge::PageTable::embedded(), std::cerr);
//   if (!context) return context.error();   // 101

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "shell/app_context.hpp"
#include "utils/result.hpp"

namespace olvex::shell {

inline constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;
inline constexpr int kContextFailureStatus = 101;

struct ContextStart {
  std::function<utils::Result<AppContext, std::string>(bridge::PageTable& pages)> build = generated_context;
  // Runs `body` on a new thread with `stack_bytes` of stack and waits for it; false when no
  // such thread could be made (the body has not run).
  std::function<bool(std::size_t stack_bytes, std::function<void()> body)> run_on_thread;
};

// Runs `body` on a new thread of `stack_bytes` and joins it; false when the thread cannot be made.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

// The finished context, or the exit status (101) after the message went to `err`.
utils::Result<std::shared_ptr<const AppContext>, int> start_context(bridge::PageTable pages, std::ostream& err,
                                                                    const ContextStart& start = {});

}  // namespace olvex::shell
