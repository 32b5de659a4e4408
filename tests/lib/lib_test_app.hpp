#pragma once
// A shell application whose invoke handler is a dispatcher, and a way to call it and wait for
// the answer of in-call and spawned commands alike.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/commands/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/shell_test_app.hpp"

namespace olvex::lib::test {

using shell::test::eventually;

// One call's answer, filled from whichever thread answers.
struct PendingAnswer {
  std::mutex mutex;
  std::optional<shell::InvokeAnswer> answer;
  std::optional<shell::InvokeAnswer> get() {
    std::lock_guard lock(mutex);
    return answer;
  }
};

class DispatcherApp {
 public:
  explicit DispatcherApp(shell::CommandRegistry registry,
                         std::shared_ptr<const shell::AppContext> context = shell::test::launcher_context()) {
    auto dispatcher = Dispatcher::create(std::move(registry));
    EXPECT_TRUE(dispatcher) << (dispatcher ? "" : dispatcher.error());
    dispatcher_ = std::move(dispatcher).value();
    shell::Builder builder;
    builder.invoke_handler(dispatcher_->invoke_handler());
    app_.emplace(shell_.build(builder, std::move(context)));
  }

  shell::AppHandle handle() { return app_->handle(); }
  shell::test::TestShell& shell() { return shell_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }

  // Sends the call; the answer arrives in the returned slot.
  std::shared_ptr<PendingAnswer> send(shell::Invocation call) {
    auto pending = std::make_shared<PendingAnswer>();
    shell::AppHandle h = handle();
    shell::handle_invocation(h, std::move(call), shell::Responder([pending](shell::InvokeAnswer a) {
                               std::lock_guard lock(pending->mutex);
                               pending->answer = std::move(a);
                             }));
    return pending;
  }
  // Sends and waits for the answer.
  shell::InvokeAnswer call(const std::string& command, json::Value payload = json::Value::object(),
                           std::string window = "main") {
    auto pending = send(shell::make_invocation(command, std::move(payload), std::move(window)));
    const bool answered = eventually([&] { return pending->get().has_value(); });
    EXPECT_TRUE(answered) << command << " was not answered";
    return pending->get().value_or(shell::InvokeAnswer::error_text("no answer"));
  }

 private:
  shell::test::TestShell shell_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::optional<shell::App> app_;
};

}  // namespace olvex::lib::test
