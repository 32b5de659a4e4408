// A commit killed with SIGKILL halfway, then the pages ask a fresh launcher to apply an update
// of the same instance: the instance is brought whole again (old or new, never a mix) before the
// apply ends, and the finished event comes whatever the apply's own answer is.

#include <filesystem>
#include <optional>
#include <string>

#include "instance/modpack_update/reliability/commit_fixture.hpp"
#include "instance/modpack_update/reliability/kill_harness.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/eventually.hpp"
#include "support/http/test_server.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::reliability {
namespace {

class ApplyAfterKillTest : public KillHarness {
 protected:
  ApplyAfterKillTest() {
    // The instance follows a pack, so the apply takes it on; its settled record is part of
    // both trees.
    lay_old_instance(instance_dir_);
    EXPECT_TRUE(testing::follow_modrinth_pack(instance_dir_, "pack"));
    EXPECT_EQ(recover_through_launcher(), false);
    use_instance_record(utils::read_file(instance_dir_ / "olvexcfg.json").value_or(""));
    lay_old_instance(instance_dir_);
    trees_.old_tree = instance_view(instance_dir_);
  }

  std::vector<std::string> extra_args(const std::string& mode) override {
    if (mode != "commit") return {};
    if (!fake_) {
      fake_.emplace();
      for (const auto& [sha1, bytes] : fetched_blobs()) fake_->route("/files/" + sha1, test::http::static_file(bytes));
    }
    return {std::to_string(fake_->port())};
  }

  std::optional<test::http::TestServer> fake_;
};

TEST_F(ApplyAfterKillTest, TheNextApplyLeavesTheInstanceWholeAndFinishes) {
  const ChildRun clean = run_child("commit", 0);
  ASSERT_EQ(clean.exit_code, 0) << clean.output;
  trees_.new_tree = instance_view(instance_dir_);
  lay_old_instance(instance_dir_);

  // The session has listed the instance before the other process dies in its commit, so it is
  // the apply, not the start-up scan, that finds the interrupted update.
  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = home_.environment();
  options.env["OLVEX_CONNECT_TO"] = "::127.0.0.1:1";
  test::HostDriver host(options);
  ASSERT_TRUE(test::eventually([&] {
    const auto listed = host.call("retrieve_instance_list");
    return listed.ok && json::to_compact_string(listed.value).find(kInstanceId) != std::string::npos;
  })) << host.err_text();
  const ChildRun killed = run_child("commit", clean.steps / 2);
  ASSERT_TRUE(killed.killed) << killed.output;
  ASSERT_TRUE(fs::exists(journal_path(instance_dir_))) << "killed before its journal: nothing to recover";

  const auto applied = host.call("apply_modpack_update",
                                 json::Value::object({{"instanceId", json::Value(std::string(kInstanceId))},
                                                      {"planHash", json::Value(std::string("confirmed"))},
                                                      {"choices", json::Value::object()}}));
  ASSERT_TRUE(applied.ok) << json::to_compact_string(applied.value) << host.err_text();
  const auto finished = host.wait_event("modpack-update:finished");
  ASSERT_TRUE(finished) << host.err_text();
  const json::Value& payload = *finished->find("payload");
  EXPECT_EQ(payload.find("group")->as_string(), applied.value.find("group")->as_string());
  EXPECT_TRUE(payload.find("error")->is_string()) << json::to_compact_string(payload);

  EXPECT_FALSE(fs::exists(journal_path(instance_dir_)));
  EXPECT_TRUE(old_or_new(instance_dir_, trees_));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_EQ(recover_through_launcher(), false) << "the apply left work behind";
}

}  // namespace
}  // namespace olvex::instance::modpack_update::reliability
