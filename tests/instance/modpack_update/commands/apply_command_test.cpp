#include "instance/modpack_update/commands/apply_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>
#include <vector>

#include "apply_task_fixture.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/jobs/instance_label.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "tasks/task_groups.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

using testing::ApplyTaskAppTest;
using testing::ApplyWorkResult;

class ApplyCommandTest : public ApplyTaskAppTest {
 protected:
  ApplyCommandTest() {
    RunningGameCheck check;
    check.with_launching_states = [running = game_running_](const RunningGameCheck::Visit& visit)
        -> utils::Result<void, std::string> {
      std::vector<LaunchingEntry> entries;
      if (*running) entries.push_back({std::string(test::kFixtureFabric.id), 0, 0});
      visit(entries);
      return utils::ok;
    };
    check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
    handle().manage(std::move(check));
  }

  ApplyWork succeeding() {
    return work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles&) { return succeeded("v2"); });
  }
  std::vector<std::string> group_names() {
    std::vector<std::string> names;
    for (const auto& group : tasks::list_task_groups(monitor())) names.push_back(group.task_group);
    return names;
  }
  void set_display_name(const std::string& display_name) {
    const std::filesystem::path record = instance_ / "olvexcfg.json";
    auto parsed = json::parse(testing::read_bytes(record));
    ASSERT_TRUE(parsed);
    parsed->as_object()["displayName"] = json::Value(display_name);
    testing::put(record, json::to_compact_string(*parsed));
    run(helpers::refresh_instances(handle(), false));
  }

  static std::string fabric_id() { return std::string(test::kFixtureFabric.id); }

  std::shared_ptr<std::atomic<bool>> game_running_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ApplyCommandTest, RefusalsStartNothingAndKeepNoJob) {
  struct Case {
    const char* name;
    std::string id;
    std::function<void()> arrange;
    const char* error;
  };
  const std::string fabric(test::kFixtureFabric.id);
  const std::vector<Case> cases = {
      {"unknown instance", "00000000-0000-4000-8000-000000000000", [] {}, "INSTANCE_NOT_FOUND_BY_ID"},
      {"no origin", std::string(test::kFixtureVanilla.id), [] {}, "MODPACK_UPDATE_UNSUPPORTED"},
      {"campus install unfinished", fabric,
       [this] {
         CampusInstallRecord record;
         record.instance_id = fabric_id();
         record.instance_name = "Fabric";
         record.label = "label";
         record.phase = "failed";
         ASSERT_TRUE(write_campus_install_record(instance_, record));
       },
       "MODPACK_INSTALL_INTERRUPTED"},
      {"game running", fabric,
       [this] {
         remove_campus_install_record(instance_);
         *game_running_ = true;
       },
       "MODPACK_UPDATE_RUNNING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto refused = apply(succeeding(), c.id);
    ASSERT_FALSE(refused) << *refused;
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_FALSE(is_instance_job_registered(instance_));
  }
  EXPECT_EQ(calls_->count(), 0u);
  EXPECT_TRUE(group_names().empty());
}

TEST_F(ApplyCommandTest, AnotherJobOnTheInstanceIsBusyAndKeepsItsRegistration) {
  auto prepare = register_instance_job(instance_, InstanceJobKind::Prepare);
  ASSERT_TRUE(std::holds_alternative<InstanceJobRegistration>(prepare));
  EXPECT_EQ(apply(succeeding()).error(), "MODPACK_UPDATE_BUSY");
  std::get<InstanceJobRegistration>(prepare).unregister_instance_job();
  EXPECT_FALSE(is_instance_job_registered(instance_)) << "the prepare's registration was the only one";

  // An update still running holds the instance until its task ends.
  auto gate = make_start_signal();
  const auto first = apply(work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles&) {
    return succeeded("v2");
  }, gate.second));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(apply(succeeding()).error(), "MODPACK_UPDATE_BUSY");
  gate.first.send();
  EXPECT_EQ(finished(*first).find("outcome")->find("versionId")->as_string(), "v2");
  EXPECT_TRUE(olvex::test::eventually([&] { return !is_instance_job_registered(instance_); }));
  EXPECT_EQ(calls_->count(), 1u);
}

TEST_F(ApplyCommandTest, AnUnreadableCampusRecordDoesNotStopTheUpdate) {
  testing::put(campus_install_record_path(instance_), "{\"instanceId\": ");
  const auto group = apply(succeeding());
  ASSERT_TRUE(group) << group.error();
  EXPECT_TRUE(finished(*group).find("error")->is_null());
}

TEST_F(ApplyCommandTest, TheWorkGetsTheRequestWithItsOptionalChoiceInOrder) {
  struct Case {
    std::optional<std::vector<std::string>> given;
    std::vector<std::string> used;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {std::vector<std::string>{}, {}},
      {std::vector<std::string>{"b", "a", "a", "B"}, {"B", "a", "b"}},
  };
  const ResolutionMap choices = {{"config/a.toml", ConflictResolution::KeepLocal},
                                 {"config/b.toml#0", ConflictResolution::TakeRemote}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto group = apply(succeeding(), std::string(test::kFixtureFabric.id), cases[i].given, choices);
    ASSERT_TRUE(group) << group.error();
    finished(*group);
    // Two applies that start within one millisecond share their group's name, so the finished
    // event seen may be the one before: wait for this apply's own work and its end.
    ASSERT_TRUE(olvex::test::eventually([&] { return calls_->count() > i && !is_instance_job_registered(instance_); }));
    std::lock_guard lock(calls_->mutex);
    const ApplyRequest& request = calls_->requests.at(i);
    EXPECT_EQ(request.instance_id, test::kFixtureFabric.id);
    EXPECT_EQ(request.plan_hash, "hash-1");
    EXPECT_EQ(request.choices, choices);
    EXPECT_EQ(request.optional_choice, cases[i].used) << i;
    EXPECT_EQ(calls_->handles.at(i).group, *group);
    EXPECT_TRUE(calls_->handles.at(i).is_update);
  }
}

TEST_F(ApplyCommandTest, TheGroupIsNamedAfterTheLabelTheInstanceShows) {
  const auto shown = apply(succeeding());
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->starts_with("modpack-update?Fabric with friends [" + fabric_id() + "]@")) << *shown;
  finished(*shown);

  set_display_name(" \t\u3000");
  const auto blank = apply(succeeding());
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_TRUE(blank->starts_with("modpack-update?fabric-loader-0.14.21-1.20.1 [")) << *blank;
  EXPECT_EQ(finished(*blank).find("instanceName")->as_string(), "fabric-loader-0.14.21-1.20.1");

  set_display_name(" Pack?2@x ");
  const auto marked = apply(succeeding());
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_TRUE(marked->starts_with("modpack-update? Pack 2 x  [")) << *marked;
  EXPECT_EQ(finished(*marked).find("instanceName")->as_string(), " Pack?2@x ") << "the event keeps the name as it is";
}

TEST(InstanceLabelTest, OnlyWhiteSpaceCountsAsBlank) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},           {" \t\r\n\v\f", true}, {"\u00a0\u2003\u3000", true}, {"a", false},
      {" \u00e9 ", false},  {"\u200b", false},     {"\xc2", false},              {"\xe3\x80", false},
  };
  for (const auto& [text, blank] : cases) {
    Instance instance;
    instance.name = "folder";
    instance.display_name = text;
    EXPECT_EQ(instance_label(instance), blank ? "folder" : text) << text;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
