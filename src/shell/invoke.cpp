/*
 * Checks one page call against the access table, offers it to the registered handler and carries
 * the answer back through a Responder. handle_invocation answers refusals and unknown names
 * itself; otherwise the handler takes the responder over and may answer later, from another
 * thread.
 */
#include "shell/invoke.hpp"

#include <atomic>
#include <mutex>

#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/app_handle.hpp"

namespace olvex::shell {

struct Responder::State {
  std::mutex mutex;
  Sink sink;
  bool answered = false;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

bool Responder::respond(InvokeAnswer answer) {
  if (!state_) return false;
  // The sink is moved out under the lock and called after the lock is released: of two racing
  // calls one wins, and a sink that asks answered() does not block on the same mutex.
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered || !state_->sink) return false;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  sink(std::move(answer));
  return true;
}

bool Responder::answered() const noexcept {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

Invocation make_invocation(std::string command, json::Value payload, std::string window_label) {
  Invocation call;
  call.command = std::move(command);
  call.payload = std::move(payload);
  call.window_label = std::move(window_label);
  return call;
}

std::string command_not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text.append(" not found");
  return text;
}

std::string command_not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text.append(" not allowed by ACL");
  return text;
}

void handle_invocation(AppHandle& app, Invocation call, Responder responder) {
  const AccessTable& table = app.context().access;
  const bool remote = call.access.remote();
  // A command the table does not decide skips the check and reaches the handler with `admitted` as
  // the caller left it.
  if (table.decides(call.command, remote)) {
    auto admitted = table.resolve(call.command, CallSource{call.window_label, call.window_label, remote, call.access.page_url});
    if (!admitted) {
      responder.respond(InvokeAnswer::error_text(command_not_allowed_text(call.command)));
      return;
    }
    call.admitted = *admitted;
  }
  const InvokeHandler& handler = app.core()->invoke_handler;
  // A handler that returns false must leave call.command intact, since the text below is built
  // from it.
  if (handler && handler(app, call, responder)) return;
  responder.respond(InvokeAnswer::error_text(command_not_found_text(call.command)));
}

}  // namespace olvex::shell
