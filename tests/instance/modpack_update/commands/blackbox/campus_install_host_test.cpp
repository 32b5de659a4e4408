// A campus modpack install of the real launcher from start to end in one `olvex host` session: a
// vanilla 1.20.1 instance is created for the community project "kelm-pack" (its client files
// downloaded from the game hosts' fake), its install is registered and started, and the
// launcher installs version 8 of the project's line from the object storage fake, waiting for
// the client files on the way. The pages learn of it through the progress events, in stage
// order, and the finished event; afterwards the instance follows version 8 and no install job is
// left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/blackbox/campus_install_scene.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

using namespace campus_scene;
using CampusInstallHostTest = CampusInstallScene;

TEST_F(CampusInstallHostTest, AFreshCampusInstallEndsWithTheVersionAndItsClientFiles) {
  const std::string id = create_campus_instance();
  ASSERT_EQ(id.size(), 36u);
  const fs::path folder = games_ / "versions" / "Pack";
  ASSERT_TRUE(fs::exists(folder / ".olvex-update" / "campus-install.json"));

  auto registered = host_->call("register_campus_modpack_install",
                                json::Value::object({{"instanceId", json::Value(id)},
                                                     {"label", json::Value("Kelm Pack")},
                                                     {"optionalSelected", json::Value()}}));
  ASSERT_TRUE(registered.ok) << json::to_compact_string(registered.value) << host_->err_text();
  EXPECT_TRUE(registered.value.is_null());

  auto started = host_->call("install_campus_modpack", id_args(id));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  const json::Value* group_value = started.value.find("group");
  ASSERT_TRUE(group_value != nullptr && group_value->is_string()) << json::to_compact_string(started.value);
  const std::string group = group_value->as_string();
  EXPECT_TRUE(group.starts_with("modpack-install?Kelm Pack [" + id + "]@")) << group;

  const json::Value finished = finished_of(group);
  EXPECT_EQ(json::to_compact_string(finished),
            R"({"instanceId":")" + id + R"(","group":")" + group + R"(","error":null})")
      << host_->err_text();

  expect_installed(games_, folder);

  const std::vector<std::string> stages = progress_stages(group);
  const std::vector<std::string> order = {"preparing", "locating", "fetching", "applying"};
  std::vector<std::string> seen;
  for (const std::string& stage : stages) {
    if (std::find(order.begin(), order.end(), stage) != order.end()) seen.push_back(stage);
  }
  EXPECT_EQ(seen, order) << testing::PrintToString(stages);

  auto jobs = host_->call("list_campus_modpack_install_jobs");
  ASSERT_TRUE(jobs.ok);
  EXPECT_EQ(json::to_compact_string(jobs.value), "[]");
  // The install is over: the commands that need a running or recorded install say so.
  auto discard = host_->call("discard_campus_modpack_install", id_args(id));
  EXPECT_EQ(discard.value, json::Value("MODPACK_UPDATE_UNSUPPORTED")) << json::to_compact_string(discard.value);
}

// The install checks the project's line before it looks up the line's version: the check's
// failure is the answer (the version is not waited for, held here), then the version's.
TEST_F(CampusInstallHostTest, TheLineCheckDecidesBeforeTheVersionLookup) {
  const std::string project_path = LoopbackServices::modpack_api_path("/projects/kelm-pack");
  struct Case {
    const char* name;
    test::http::Reply project;
    bool hold_version;
    std::optional<test::http::Reply> version;
    // What the error starts with, and a text it holds (none: the error is that text alone).
    std::string starts;
    std::string holds;
  };
  const Case cases[] = {
      {"no line for the game version, the version held", test::http::json_reply(project_json("1.19.4")), true,
       std::nullopt, "MODPACK_UPDATE_LINE_GONE", ""},
      {"the project fails", test::http::status_reply(500), false, std::nullopt, "HTTP status server error (500",
       "/projects/kelm-pack"},
      {"the project fails and the version too", test::http::status_reply(500), false, test::http::status_reply(502),
       "HTTP status server error (500", "/projects/kelm-pack"},
      {"the version fails", test::http::json_reply(project_json("1.20.1")), false, test::http::status_reply(502),
       "HTTP status server error (502", "/lines/1.20.1/vanilla"},
  };
  const std::string id = create_campus_instance();
  ASSERT_EQ(id.size(), 36u);
  auto registered = host_->call("register_campus_modpack_install",
                                json::Value::object({{"instanceId", json::Value(id)},
                                                     {"label", json::Value("Kelm Pack")},
                                                     {"optionalSelected", json::Value()}}));
  ASSERT_TRUE(registered.ok) << json::to_compact_string(registered.value) << host_->err_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.community().route(project_path, c.project);
    if (c.version) {
      services_.community().route(LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla"),
                                  *c.version);
    } else {
      serve_line(kOptions);
    }
    hold_line_ = c.hold_version;
    const auto start = std::chrono::steady_clock::now();
    auto started = host_->call("install_campus_modpack", id_args(id));
    ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
    const json::Value finished = finished_of(started.value.find("group")->as_string());
    // A held version would answer only at the request's time limit, ten seconds on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    hold_line_ = false;
    const json::Value* error = finished.find("error");
    ASSERT_TRUE(error != nullptr && error->is_string()) << json::to_compact_string(finished);
    EXPECT_TRUE(error->as_string().starts_with(c.starts)) << error->as_string();
    if (c.holds.empty()) {
      EXPECT_EQ(error->as_string(), c.starts);
    } else {
      EXPECT_NE(error->as_string().find(c.holds), std::string::npos) << error->as_string();
    }
    EXPECT_FALSE(fs::exists(games_ / "versions" / "Pack" / "options.txt"));
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
