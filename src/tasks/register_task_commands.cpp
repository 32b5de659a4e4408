/*
 * Binds the command names the launcher exposes to small lambdas that forward to the functions of
 * task_commands.hpp. Each lambda takes the managed TaskMonitor as its first parameter,
 * dereferences it and moves string and record arguments on. The lambdas capture nothing, so
 * whatever a handler works with reaches it as a parameter.
 */
#include "tasks/register_task_commands.hpp"

#include "shell/command_registry.hpp"
#include "tasks/task_commands.hpp"

namespace olvex::tasks {

// These two are the record types among the handlers' parameters; the other arguments are strings,
// integers and a bool.
OLVEX_COMMAND_ARG_TYPE(PTaskParam, "PTaskParam")
OLVEX_COMMAND_ARG_TYPE(THandle, "THandle")

namespace {
using Monitor = shell::State<TaskMonitor>;
}  // namespace

void register_task_commands(shell::CommandRegistry& commands) {
  // The lambda is not a coroutine: it returns the callee's awaitable, and its own parameters are
  // gone before that awaitable first runs. The awaitable must therefore refer to the TaskMonitor
  // itself, never to the Monitor parameter.
  commands.add("schedule_progressive_task_group",
               [](Monitor monitor, std::string task_group, std::vector<PTaskParam> params,
                  bool with_timestamp) -> boost::asio::awaitable<utils::Result<PGroupDesc, utils::OlvexError>> {
                 return schedule_progressive_task_group(*monitor, std::move(task_group), std::move(params),
                                                        with_timestamp);
               },
               // A group of thousands of downloads answers with all of their descriptors.
               shell::AnswerForm::TextWhenAsked);
  commands.add(
      "retrieve_progressive_task_list", [](Monitor monitor) { return retrieve_progressive_task_list(*monitor); },
      shell::AnswerForm::TextWhenAsked);
  // There is no return statement, so this command and the similar ones below answer without a
  // value.
  commands.add("stop_progressive_task", [](Monitor monitor, std::uint32_t task_id) { stop_progressive_task(*monitor, task_id); });
  commands.add("resume_progressive_task",
               [](Monitor monitor, std::uint32_t task_id) { resume_progressive_task(*monitor, task_id); });
  commands.add("cancel_progressive_task",
               [](Monitor monitor, std::uint32_t task_id) { cancel_progressive_task(*monitor, task_id); });
  commands.add("stop_progressive_task_group",
               [](Monitor monitor, std::string task_group) { stop_progressive_task_group(*monitor, std::move(task_group)); });
  // Unlike stop and cancel of a group, resuming is asynchronous: the awaitable has to be returned,
  // since dropping it would mean the resume never runs.
  commands.add("resume_progressive_task_group",
               [](Monitor monitor, std::string task_group) -> boost::asio::awaitable<void> {
                 return resume_progressive_task_group(*monitor, std::move(task_group));
               });
  commands.add("cancel_progressive_task_group", [](Monitor monitor, std::string task_group) {
    cancel_progressive_task_group(*monitor, std::move(task_group));
  });
  commands.add("delete_progressive_task_group", [](Monitor monitor, std::string task_group) {
    delete_progressive_task_group(*monitor, std::move(task_group));
  });

  commands.add("create_transient_task", [](Monitor monitor, THandle desc) { create_transient_task_command(*monitor, std::move(desc)); });
  commands.add("get_transient_task",
               [](Monitor monitor, std::uint32_t task_id) { return get_transient_task_command(*monitor, task_id); });
  commands.add("set_transient_task_state", [](Monitor monitor, std::uint32_t task_id, std::string state) {
    set_transient_task_state_command(*monitor, task_id, std::move(state));
  });
  commands.add("cancel_transient_task",
               [](Monitor monitor, std::uint32_t task_id) { cancel_transient_task_command(*monitor, task_id); });
}

}  // namespace olvex::tasks
