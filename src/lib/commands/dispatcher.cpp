#include "lib/commands/dispatcher.hpp"

#include <malloc.h>

#include <span>
#include <utility>

#include "lib/commands/command_table.hpp"
#include "runtime/runtime.hpp"

namespace olvex::lib {

namespace {

// A request of this much JSON text or more is a large one (a task group of thousands of
// downloads sends a megabyte).
constexpr std::size_t kLargeRequestBytes = std::size_t{256} << 10;

// The value tree of a large request is made on the thread that read it, thousands of small
// blocks in that thread's allocator arena, and freed from another: its pages stay with the
// process (2.4 MB for a group of 4,000 downloads), since blocks still in use above them keep
// the arena from shrinking and the allocator gives back only the arena's end by itself.
// Trimming once the tree is gone, before the handler builds anything, returns the free pages
// of every arena; the tree's arena is not the handler's, so they are not taken again.
void give_back_free_pages() noexcept { (void)::malloc_trim(0); }

std::string joined(const std::vector<std::string>& types) {
  std::string out = "(";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += types[i];
  }
  return out + ")";
}

std::string joined(std::span<const ArgSpec> args) {
  std::vector<std::string> types;
  for (const ArgSpec& arg : args) types.emplace_back(arg.type);
  return joined(types);
}

bool same_types(const std::vector<std::string>& signature, std::span<const ArgSpec> args) {
  if (signature.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (signature[i] != args[i].type) return false;
  }
  return true;
}

shell::InvokeAnswer to_answer(shell::CommandOutcome outcome, shell::CommandContext& context) {
  if (!outcome) return shell::InvokeAnswer::error(std::move(outcome).error());
  if (!context.answer_text.empty()) return shell::InvokeAnswer::success_text(std::move(context.answer_text));
  return shell::InvokeAnswer::success(std::move(outcome).value());
}

}  // namespace

std::vector<std::string> check_registrations(const shell::CommandRegistry& registry) {
  std::vector<std::string> problems;
  for (const std::string& name : registry.duplicates()) {
    problems.push_back("command `" + name + "` is registered more than once");
  }
  for (const shell::CommandRegistration& entry : registry.entries()) {
    const CommandSpec* spec = find_command(entry.name);
    if (spec == nullptr) {
      problems.push_back("command `" + entry.name + "` is not in the command table");
      continue;
    }
    if (!same_types(entry.signature, spec->args)) {
      problems.push_back("command `" + entry.name + "` takes " + joined(entry.signature) +
                         " but the command table lists " + joined(spec->args));
    }
    if (spec->mode == RunMode::InCall && !entry.run_now) {
      problems.push_back("command `" + entry.name + "` runs in the call and cannot have a coroutine handler");
    }
  }
  return problems;
}

Dispatcher::Dispatcher(shell::CommandRegistry registry) : registry_(std::move(registry)) {
  const auto table = command_table();
  routes_.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    Route& route = routes_[i];
    route.spec = &table[i];
    route.keys.reserve(table[i].args.size());
    route.path_args.reserve(table[i].args.size());
    route.path_members.reserve(table[i].args.size());
    for (const ArgSpec& arg : table[i].args) {
      route.keys.emplace_back(arg.key);
      route.path_args.push_back(arg.path);
      route.path_members.push_back(arg.path_members);
    }
  }
  // Each registration finds its row through the table's index, rather than each row searching
  // the registrations one by one. Names are unique in the registry, and a registry that named
  // something outside the table was refused before this.
  for (const shell::CommandRegistration& entry : registry_.entries()) {
    if (const CommandSpec* spec = find_command(entry.name)) routes_[command_index(*spec)].registration = &entry;
  }
}

utils::Result<std::shared_ptr<Dispatcher>, std::string> Dispatcher::create(shell::CommandRegistry registry) {
  const std::vector<std::string> problems = check_registrations(registry);
  if (!problems.empty()) {
    std::string text = "the command handlers do not fit the command table:";
    for (const std::string& problem : problems) text += "\n  " + problem;
    return utils::fail(std::move(text));
  }
  std::shared_ptr<Dispatcher> dispatcher(new Dispatcher(std::move(registry)));
  dispatcher->self_ = dispatcher;
  return dispatcher;
}

bool Dispatcher::dispatch(shell::AppHandle& app, shell::Invocation& call, shell::Responder& responder) const {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  const Route& route = routes_[command_index(*spec)];
  if (route.registration == nullptr) return false;

  shell::CommandContext context{app, call.command, call.window_label, call.access};
  context.answer_as_text = call.answer_as_text;
  if (spec->mode == RunMode::InCall) {
    const shell::ArgumentSource source{&call, &route.keys, &context, &route.path_args, &route.path_members};
    shell::Responder answer = std::move(responder);
    answer.respond(to_answer(route.registration->run_now(context, source), context));
    return true;
  }

  // The task owns the call whole and answers from whichever worker runs it; the dispatcher
  // (and with it the route) is kept alive until then.
  app.runtime().spawn([owner = self(), &route, context = std::move(context), call = std::move(call),
                       answer = std::move(responder)]() mutable -> boost::asio::awaitable<void> {
    const shell::ArgumentSource source{&call, &route.keys, &context, &route.path_args, &route.path_members};
    if (route.registration->run_async) {
      auto work = route.registration->run_async(context, source);
      // The arguments are decoded by now and owned by the handler's coroutine: the request's
      // value tree (a group of thousands of downloads sends a megabyte of JSON) goes before
      // the handler runs instead of staying beside everything the handler builds.
      call.payload = json::Value();
      if (call.payload_text_bytes >= kLargeRequestBytes) give_back_free_pages();
      answer.respond(to_answer(co_await std::move(work), context));
    } else {
      answer.respond(to_answer(route.registration->run_now(context, source), context));
    }
  });
  return true;
}

shell::InvokeHandler Dispatcher::invoke_handler() const {
  return [owner = self()](shell::AppHandle& app, shell::Invocation& call, shell::Responder& responder) {
    return owner->dispatch(app, call, responder);
  };
}

bool Dispatcher::is_registered(std::string_view name) const {
  const CommandSpec* spec = find_command(name);
  return spec != nullptr && routes_[command_index(*spec)].registration != nullptr;
}

std::vector<std::string> Dispatcher::unregistered() const {
  std::vector<std::string> names;
  for (const Route& route : routes_) {
    if (route.registration == nullptr) names.emplace_back(route.spec->name);
  }
  return names;
}

}  // namespace olvex::lib
