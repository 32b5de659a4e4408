/*
 * Turns a page's request for an update plan into a cancellable task and its answer into JSON. The
 * command normalises the optional choice, wraps prepare_body around it and gives that to
 * run_prepare_task under the instance's id, the same id the cancel command uses. Inside the task,
 * prepare_update_job resolves the link, takes the instance's job slot and only then plans.
 * Failures travel as plain text up to prepare_body, which makes them an OlvexError or, after an
 * abort, the cancelled error.
 */
#include "instance/modpack_update/commands/prepare_command.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/jobs/prepare_planning.hpp"
#include "instance/modpack_update/link/linked_instance.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/prepare_registry.hpp"
#include "shell/command_registry.hpp"
#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update::commands {

namespace asio = boost::asio;
using utils::fail;
using utils::OlvexError;

// Sorting has to come first, because std::unique drops only neighbouring duplicates: {"b", "a",
// "b"} becomes {"a", "b", "b"} and then {"a", "b"}. Equal selections thus give equal lists,
// whatever order the page sent them in.
std::vector<std::string> normalized_optional_choice(std::optional<std::vector<std::string>> choice) {
  std::vector<std::string> keys = choice ? std::move(*choice) : std::vector<std::string>();
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

asio::awaitable<utils::Result<UpdatePlan, std::string>> prepare_update_job(shell::AppHandle app,
                                                                           std::string instance_id,
                                                                           std::vector<std::string> optional_choice) {
  auto linked = co_await linked_instance(app, instance_id, true);
  // Only the message survives here, since the job's error type is plain text; prepare_body wraps
  // it in an OlvexError again.
  if (!linked) co_return fail(std::move(linked).error().message);
  if (!*linked) co_return fail(std::string(code_text(InstanceError::ModpackUpdateUnsupported)));
  LinkedInstance link = std::move(**linked);
  auto job = co_await acquire_instance_job(link.directory, InstanceJobKind::Prepare, std::nullopt);
  if (!job) co_return fail(std::move(job).error());
  // Held to the end of the planning, an abort included: the frame's end lets go of it.
  InstanceJobRegistration slot = std::move(*job);
  if (has_campus_install_record(link.directory)) {
    co_return fail(std::string(code_text(InstanceError::ModpackInstallInterrupted)));
  }
  co_return co_await prepare_update_plan(std::move(app), std::move(link), std::move(instance_id),
                                         std::move(optional_choice));
}

namespace {

asio::awaitable<PrepareAnswer> prepare_body(shell::AppHandle app, std::string instance_id,
                                            std::vector<std::string> optional_choice) {
  auto plan = co_await prepare_update_job(std::move(app), std::move(instance_id), std::move(optional_choice));
  if (!plan) {
    // An abort makes the step it waits on fail (a request answers "error sending request", say)
    // rather than ending the task, so the failure would pass for the step's own.
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    // Looked at only after a failure: a plan that was finished in spite of an abort is still
    // answered.
    if (cancellation.cancelled() != asio::cancellation_type::none) {
      co_return fail(OlvexError(InstanceError::ModpackUpdatePrepareCancelled));
    }
    co_return fail(OlvexError(std::move(plan).error()));
  }
  // The plan leaves the task as compact JSON text, and prepare_modpack_update parses it back into
  // a value. An encoding failure is reported like a failed plan.
  auto text = codec::encode_compact(*plan);
  if (!text) co_return fail(OlvexError(text.error().to_string()));
  co_return std::move(*text);
}

}  // namespace

asio::awaitable<utils::Result<json::Value, OlvexError>> prepare_modpack_update(
    shell::AppHandle app, std::string instance_id, std::optional<std::vector<std::string>> optional_choice) {
  std::vector<std::string> choice = normalized_optional_choice(std::move(optional_choice));
  // Creating the coroutine does not start it; it runs once the registry's task awaits it. It gets
  // its own copy of the id, because the next line still needs `instance_id` as the registry key.
  asio::awaitable<PrepareAnswer> body = prepare_body(app, instance_id, std::move(choice));
  auto answered = co_await run_prepare_task(app.runtime(), instance_id, std::move(body));
  if (!answered) co_return fail(std::move(answered).error());
  auto plan = json::parse(*answered);
  if (!plan) co_return fail(OlvexError(plan.error().to_string()));
  co_return std::move(*plan);
}

void cancel_modpack_update_prepare(std::string_view instance_id) { cancel_prepare(instance_id); }

void register_prepare_commands(shell::CommandRegistry& commands) {
  commands.add("prepare_modpack_update", [](shell::CommandContext& ctx, std::string instance_id,
                                            std::optional<std::vector<std::string>> optional_choice) {
    return prepare_modpack_update(ctx.app, std::move(instance_id), std::move(optional_choice));
  });
  commands.add("cancel_modpack_update_prepare", [](std::string instance_id) {
    // There is nothing to report here, so the page gets a default value; the stopped request
    // itself answers with the cancelled error.
    cancel_modpack_update_prepare(instance_id);
    return json::Value();
  });
}

}  // namespace olvex::instance::modpack_update::commands
