// The task commands as the launcher's command table reaches them: arguments by their camelCase
// keys, the monitor from the managed state, the argument errors of the dispatcher's reading.

#include <gtest/gtest.h>

#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "task_test_support.hpp"
#include "tasks/register_task_commands.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::tasks {
namespace {

// Builds a whole app around a fake host and a fake runner, so a command runs through registry,
// argument reading and handler while no download takes place. Order counts among the members:
// `host_` needs the path of `dir_`, and `app_` is built from `shell_`.
class TaskCommandRegistrationTest : public ::testing::Test {
 protected:
  TaskCommandRegistrationTest() : app_(shell_.build()) {
    register_task_commands(registry_);
    // The handlers find the monitor in the app's managed state, so it has to be put there before
    // the first call.
    app_.handle().managed().emplace<TaskMonitor>(host_, std::make_shared<test::FakeRunner>(), *shell_.runtime);
  }

  // Runs one command the way the dispatcher does: look up its entry, then read the arguments under
  // `keys` out of the payload. `keys` are the argument names in the order of the handler's
  // parameters.
  shell::CommandOutcome call(const std::string& name, std::vector<std::string> keys, json::Value payload) {
    shell::Invocation invocation = shell::make_invocation(name, std::move(payload));
    const shell::CommandRegistration* entry = registry_.find(name);
    EXPECT_NE(entry, nullptr) << name;
    shell::CommandContext ctx{app_.handle(), name, invocation.window_label, invocation.access};
    // The source holds plain pointers to these locals. An asynchronous command must therefore be
    // finished before this method returns, which `block_on` sees to.
    shell::ArgumentSource source{&invocation, &keys, &ctx};
    // An entry with `run_now` is answered on the spot; otherwise `run_async` gives a coroutine for
    // the runtime.
    if (entry->run_now) return entry->run_now(ctx, source);
    auto answer = shell_.runtime->block_on(entry->run_async(ctx, source));
    EXPECT_TRUE(answer);
    return std::move(answer).value();
  }

  // The same call from a front door that takes the answer as text: the text, or the error.
  std::string call_for_text(const std::string& name, std::vector<std::string> keys, json::Value payload) {
    shell::Invocation invocation = shell::make_invocation(name, std::move(payload));
    const shell::CommandRegistration* entry = registry_.find(name);
    EXPECT_NE(entry, nullptr) << name;
    shell::CommandContext ctx{app_.handle(), name, invocation.window_label, invocation.access};
    // Set before the handler runs, since it is the handler that chooses between building a value
    // and writing text.
    ctx.answer_as_text = true;
    shell::ArgumentSource source{&invocation, &keys, &ctx};
    shell::CommandOutcome outcome =
        entry->run_now ? entry->run_now(ctx, source) : shell_.runtime->block_on(entry->run_async(ctx, source)).value();
    // Errors still come back as values in this mode. The prefix lets a test tell them from an
    // answer, which is JSON and can't begin that way.
    if (!outcome) return "error: " + json::to_compact_string(outcome.error());
    // An answer given as text leaves the value itself null, so nothing is answered twice.
    EXPECT_TRUE(outcome->is_null());
    return ctx.answer_text;
  }

  test::TempDir dir_;
  std::shared_ptr<test::FakeHost> host_ = std::make_shared<test::FakeHost>(dir_.path());
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
};

TEST_F(TaskCommandRegistrationTest, SignaturesAndCallKindsMatchTheCommandTable) {
  const struct {
    const char* name;
    std::vector<std::string> signature;
    // Whether the command is run as a coroutine on the runtime and not answered in the call
    // itself.
    bool spawned;
  } table[] = {
      {"schedule_progressive_task_group", {"string", "list of PTaskParam", "boolean"}, true},
      {"retrieve_progressive_task_list", {}, false},
      {"stop_progressive_task", {"u32"}, false},
      {"resume_progressive_task", {"u32"}, false},
      {"cancel_progressive_task", {"u32"}, false},
      {"stop_progressive_task_group", {"string"}, false},
      {"resume_progressive_task_group", {"string"}, true},
      {"cancel_progressive_task_group", {"string"}, false},
      {"delete_progressive_task_group", {"string"}, false},
      {"create_transient_task", {"THandle"}, false},
      {"get_transient_task", {"u32"}, false},
      {"set_transient_task_state", {"u32", "string"}, false},
      {"cancel_transient_task", {"u32"}, false},
  };
  // The count together with the lookups below makes the match run both ways: a command added to
  // the registry but not to the table fails here, a missing one fails in the loop.
  EXPECT_EQ(registry_.entries().size(), std::size(table));
  for (const auto& row : table) {
    const auto* entry = registry_.find(row.name);
    ASSERT_NE(entry, nullptr) << row.name;
    EXPECT_EQ(entry->signature, row.signature) << row.name;
    EXPECT_EQ(static_cast<bool>(entry->run_async), row.spawned) << row.name;
  }
}

// `olvex host` takes the task lists as text written straight from the records: the very text
// the value would have been written as.
TEST_F(TaskCommandRegistrationTest, TaskListsAnswerTheSameTextWhenTakenAsText) {
  // With nothing scheduled the text is an empty list, not an empty string.
  EXPECT_EQ(call_for_text("retrieve_progressive_task_list", {}, json::Value::object()), "[]");
  EXPECT_EQ(
      call_for_text("schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"},
                    json::parse(R"({"taskGroup":"ui","withTimestamp":false,"params":[{"taskType":"download","src":"https://e.test/a","dest":"a.bin"}]})").value()),
      R"({"taskGroup":"ui","taskDescs":[{"taskId":0,"taskGroup":"ui","total":0,"current":0,"payload":{"taskType":"download","src":"https://e.test/a","dest":"a.bin","filename":"a.bin","sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},"status":"Waiting"}],"status":"Started"})");
  // The second group fills in what the first left out: a checksum, a custom header, a fallback
  // source and a nested path. That way the list compared below has null as well as filled fields.
  const auto more = call(
      "schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"},
      json::parse(R"({"taskGroup":"two","withTimestamp":true,"params":[)"
                  R"({"taskType":"download","src":"https://e.test/b?q=1","dest":"sub/b.bin","sha1":"0123456789abcdef0123456789abcdef01234567",)"
                  R"("customHeaders":{"X-One":"1"},"transferOptions":{"fallbackSources":["https://f.test/b"],"retryPolicy":{"strategy":"standard"}}}]})")
          .value());
  ASSERT_TRUE(more) << json::to_compact_string(more.error());
  // The list is taken once as a value and then once as text. Nothing changes the tasks between the
  // two calls, so any difference comes from the writing alone.
  const std::string listed = json::to_compact_string(call("retrieve_progressive_task_list", {}, json::Value::object()).value());
  // Makes sure the optional fields did reach the list; without them the comparison below would
  // prove less.
  EXPECT_NE(listed.find("\"X-One\":\"1\""), std::string::npos) << listed;
  EXPECT_EQ(call_for_text("retrieve_progressive_task_list", {}, json::Value::object()), listed);
  // `params` is a string where a list is expected. The error must come through in text mode too,
  // and only its seven-character prefix is compared.
  EXPECT_EQ(call_for_text("schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"},
                          json::parse(R"({"taskGroup":"ui","withTimestamp":false,"params":"none"})").value())
                .substr(0, 7),
            "error: ");
}

TEST_F(TaskCommandRegistrationTest, AnswersThroughTheTable) {
  EXPECT_EQ(json::to_compact_string(call("retrieve_progressive_task_list", {}, json::Value::object()).value()), "[]");
  const auto scheduled = call(
      "schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"},
      json::parse(R"({"taskGroup":"ui","withTimestamp":false,"params":[{"taskType":"download","src":"https://e.test/a","dest":"a.bin"}]})").value());
  ASSERT_TRUE(scheduled) << json::to_compact_string(scheduled.error());
  EXPECT_EQ(json::to_compact_string(*scheduled),
            R"({"taskGroup":"ui","taskDescs":[{"taskId":0,"taskGroup":"ui","total":0,"current":0,"payload":{"taskType":"download","src":"https://e.test/a","dest":"a.bin","filename":"a.bin","sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},"status":"Waiting"}],"status":"Started"})");
  // The id 0 is the one the scheduled download was given above. A command without a result answers
  // null.
  EXPECT_TRUE(call("stop_progressive_task", {"taskId"}, json::Value::object({{"taskId", 0}}))->is_null());
  const auto upload = call("schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"},
                           json::parse(R"({"taskGroup":"ui","withTimestamp":true,"params":[{"taskType":"upload","filename":"x"}]})").value());
  // The arguments are well formed, since `upload` is a known task type, so this refusal comes from
  // the scheduling and not from the argument reading.
  ASSERT_FALSE(upload);
  EXPECT_EQ(upload.error(), json::Value("Upload tasks cannot be scheduled"));
  EXPECT_TRUE(call("create_transient_task", {"desc"},
                   json::parse(R"({"desc":{"task_type":"t","state":"s"}})").value())->is_null());
  // The id is 2 and not 1: the download took 0, and the refused upload in between accounts for 1.
  // The transient task's own fields are in snake case, though the argument keys are camelCase.
  EXPECT_EQ(json::to_compact_string(call("get_transient_task", {"taskId"}, json::Value::object({{"taskId", 2}})).value()),
            R"({"task_id":2,"task_group":null,"task_type":"t","state":"s"})");
}

TEST_F(TaskCommandRegistrationTest, ArgumentErrorsAreRefusedBeforeTheHandlerRuns) {
  const struct {
    const char* name;
    // The argument names handed to the reader, which also turn up in the error text in this
    // spelling.
    std::vector<std::string> keys;
    const char* payload;
    // The beginning of the expected message, not all of it. The row with a relative `src` stops
    // after the command's name and leaves the rest of the wording open. The two numbers stand just
    // outside u32: -1 below it, and 4294967296 one above the largest value 4294967295, so neither
    // may wrap round to a valid id.
    const char* error;
  } cases[] = {
      {"stop_progressive_task", {"taskId"}, "{}", "invalid args `taskId` for command `stop_progressive_task`: command stop_progressive_task missing required key taskId"},
      {"stop_progressive_task", {"taskId"}, R"({"taskId":-1})", "invalid args `taskId` for command `stop_progressive_task`: invalid value: integer `-1`, expected u32"},
      {"stop_progressive_task", {"taskId"}, R"({"taskId":4294967296})", "invalid args `taskId` for command `stop_progressive_task`: invalid value: integer `4294967296`, expected u32"},
      {"cancel_progressive_task_group", {"taskGroup"}, R"({"taskGroup":null})", "invalid args `taskGroup` for command `cancel_progressive_task_group`: invalid type: null, expected a string"},
      {"create_transient_task", {"desc"}, R"({"desc":{"task_type":"t"}})", "invalid args `desc` for command `create_transient_task`: missing field `state`"},
      {"schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"}, R"({"taskGroup":"g","params":[{"taskType":"move"}],"withTimestamp":false})",
       "invalid args `params` for command `schedule_progressive_task_group`: unknown variant `move`, expected `download` or `upload`"},
      {"schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"}, R"({"taskGroup":"g","params":[{"taskType":"download","src":"relative/path","dest":"a"}],"withTimestamp":false})",
       "invalid args `params` for command `schedule_progressive_task_group`: "},
      {"schedule_progressive_task_group", {"taskGroup", "params", "withTimestamp"}, R"({"taskGroup":"g","params":[],"withTimestamp":null})",
       "invalid args `withTimestamp` for command `schedule_progressive_task_group`: invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.name, c.keys, json::parse(c.payload).value());
    // Stops at the first case that is wrongly accepted, because there is no error to look at after
    // that.
    ASSERT_FALSE(answer) << c.name << " " << c.payload;
    ASSERT_TRUE(answer.error().is_string());
    EXPECT_TRUE(answer.error().as_string().starts_with(c.error)) << answer.error().as_string();
  }
  auto* monitor = app_.handle().try_state<TaskMonitor>();
  // The counter still stands at 0, so not one case took a task id. That covers the group whose
  // first two arguments were fine and whose last one, `withTimestamp`, was null: arguments are all
  // read before any work starts.
  EXPECT_EQ(monitor->peek_task_id(), 0u) << "no handler ran";
  EXPECT_TRUE(host_->events().empty());
}

}  // namespace
}  // namespace olvex::tasks
