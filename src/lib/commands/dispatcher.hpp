#pragma once
// The command dispatcher: finds the row of a call's name in the command table, takes the
// arguments out of the payload in the row's order (through the handler's registration), and
// runs the handler inside the call or as a task on the shell's runtime, as the row says. It
// answers every call it takes exactly once, with the handler's value or error, or with the
// first argument failure. Calls it does not take (names outside the table, and rows whose
// module has registered no handler) are left to the shell, which answers "Command X not found".
//
// Registrations are checked against the table when the dispatcher is made: an unknown name, a
// name registered twice, parameter types that differ from the row, or a coroutine handler for
// an in-call row make `create` fail with one line per problem.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_registry.hpp"
#include "shell/invoke.hpp"
#include "utils/result.hpp"

namespace olvex::lib {

struct CommandSpec;

class Dispatcher {
 public:
  static utils::Result<std::shared_ptr<Dispatcher>, std::string> create(shell::CommandRegistry registry);

  // True when the call was taken; the responder has then been moved out.
  bool dispatch(shell::AppHandle& app, shell::Invocation& call, shell::Responder& responder) const;
  // The dispatcher as the shell's invoke handler (keeps the dispatcher alive).
  shell::InvokeHandler invoke_handler() const;

  bool is_registered(std::string_view name) const;
  // Table rows without a handler, in table order.
  std::vector<std::string> unregistered() const;

 private:
  struct Route {
    const CommandSpec* spec = nullptr;
    const shell::CommandRegistration* registration = nullptr;
    std::vector<std::string> keys;
    std::vector<bool> path_args;
    std::vector<std::span<const std::string_view>> path_members;
  };

  explicit Dispatcher(shell::CommandRegistry registry);
  std::shared_ptr<const Dispatcher> self() const { return self_.lock(); }

  shell::CommandRegistry registry_;
  std::vector<Route> routes_;  // one per table row
  std::weak_ptr<const Dispatcher> self_;
};

// The problems of a registry measured against the table; empty when it fits.
std::vector<std::string> check_registrations(const shell::CommandRegistry& registry);

}  // namespace olvex::lib
