// The prepare and cancel commands of the real launcher through one `olvex host` session, on the
// fixture's Fabric instance linked to a community channel project whose HTTPS fake can hold its
// first answer: the newest preparation wins, an unchanged instance gets the stored plan back,
// an edited listed file is planned afresh, and a cancel answers a stalled preparation at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// The community service's address in a build that names none: the fake answers for it.
constexpr const char* kPrepareCommunityHost = "community.kelm.example";
constexpr const char* kPrepareProjectPath = "/api/modpacks/projects/kelm-pack";
constexpr const char* kPrepareLinePath = "/api/modpacks/projects/kelm-pack/lines/1.20.1/fabric";

std::string prepare_host_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void prepare_host_write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string prepare_release_file(const std::string& path, const std::string& bytes) {
  return R"({"path":")" + path + R"(","size":)" + std::to_string(bytes.size()) + R"(,"sha1":")" +
         test::sha1_hex(bytes) + R"(","source":{"kind":"pack"}})";
}

class PrepareCommandHostTest : public ::testing::Test {
 protected:
  PrepareCommandHostTest() : community_(server_options()) {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);

    // The instance follows version 41 of the channel project "kelm-pack".
    std::string record = prepare_host_bytes(instance_ / "olvexcfg.json");
    const std::string none = "\"origin\": null";
    const auto at = record.find(none);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
      record.replace(at, none.size(),
                     R"("origin": {"platform": "campus", "projectId": "kelm-pack", "versionId": "41", )"
                     R"("gameVersion": "1.20.1", "loaderType": "Fabric"})");
    }
    prepare_host_write(instance_ / "olvexcfg.json", record);
    prepare_host_write(instance_ / "config/a.txt", "alpha\n");
    ModpackBaseline baseline = refresh_baseline_files(
        {OriginPlatform::Campus, "kelm-pack", "41"}, {ModLoaderType::Fabric, "0.15.11"},
        {{"config/a.txt", test::sha1_hex("alpha\n"), 6, false, BaselineFileState::Managed}});
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));

    // Version 42 keeps a.txt and adds b.txt.
    community_.route(kPrepareProjectPath, [this](const test::http::RecordedRequest&) {
      test::http::Reply reply = test::http::json_reply(
          R"({"id":7,"slug":"kelm-pack","lines":[{"id":42,"version_number":"4.2","game_version":"1.20.1","loader_type":"fabric"}]})");
      if (stall_.exchange(false)) reply.stall_after = 0;
      return reply;
    });
    community_.route(kPrepareLinePath,
                     test::http::json_reply(R"({"id":42,"version_number":"4.2","game_version":"1.20.1","loader_type":"fabric",)"
                                R"("loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[)" +
                                prepare_release_file("config/a.txt", "alpha\n") + "," + prepare_release_file("config/b.txt", "beta\n") +
                                "]}}"));

    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = {{"XDG_DATA_HOME", data_home_.string()},
                   {"OLVEX_CONNECT_TO", std::string(kPrepareCommunityHost) + ":443:127.0.0.1:" +
                                            std::to_string(community_.port()) + ",::127.0.0.1:1"},
                   {"OLVEX_CA_FILE", ca_.write_certificate(tmp_.path() / "ca.pem").string()}};
    host_ = std::make_unique<test::HostDriver>(options);
  }
  ~PrepareCommandHostTest() override {
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0);
  }

  test::http::TestServer::Options server_options() {
    test::http::TestServer::Options options;
    options.ca = &ca_;
    options.names = {kPrepareCommunityHost};
    return options;
  }
  static json::Value args(std::string_view id = test::kFixtureFabric.id) {
    return json::Value::object({{"instanceId", json::Value(std::string(id))}});
  }
  std::string plan_hash(const test::HostDriver::Answer& answer) {
    EXPECT_TRUE(answer.ok) << json::to_compact_string(answer.value);
    const json::Value* hash = answer.ok ? answer.value.find("planHash") : nullptr;
    return hash != nullptr && hash->is_string() ? hash->as_string() : "<no plan>";
  }
  // Sends a prepare whose project request the fake holds, and waits until that request came.
  std::uint64_t send_stalled_prepare() {
    const std::size_t asked = community_.request_count(kPrepareProjectPath);
    stall_ = true;
    const std::uint64_t id = host_->send("prepare_modpack_update", args());
    EXPECT_TRUE(test::eventually([&] { return community_.request_count(kPrepareProjectPath) > asked; }));
    return id;
  }
  // Every line of the launcher's own log files that holds `text`.
  std::vector<std::string> logged(std::string_view text) const {
    std::vector<std::string> found;
    const fs::path logs = fs::path(host_->home().environment().at("XDG_STATE_HOME")) / "Olvex" / "logs";
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(logs, ignored)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) found.push_back(line);
      }
    }
    return found;
  }
  std::string cache_bytes() const { return prepare_host_bytes(instance_ / ".olvex-update/plan-cache.json"); }

  test::TempDir tmp_;
  test::http::TestCertificateAuthority ca_;
  test::http::TestServer community_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
  std::atomic<bool> stall_{false};
  std::unique_ptr<test::HostDriver> host_;
};

TEST_F(PrepareCommandHostTest, TheNewestPreparationWinsAndAnUnchangedInstanceGetsTheStoredPlan) {
  // The host's own scan settles the fixture's records first.
  ASSERT_TRUE(test::eventually([&] {
    const auto recovered = host_->call("recover_modpack_update", args());
    return recovered.ok && recovered.value == json::Value(false);
  }));

  const std::uint64_t first = send_stalled_prepare();
  const auto second = host_->call("prepare_modpack_update", args());
  const auto cancelled = host_->answer(json::Value(first));
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->ok);
  EXPECT_EQ(json::to_compact_string(cancelled->value), "\"MODPACK_UPDATE_PREPARE_CANCELLED\"");
  const std::string hash = plan_hash(second);
  EXPECT_EQ(second.value.find("fromVersionId")->as_string(), "41");
  EXPECT_EQ(second.value.find("toVersionId")->as_string(), "42");
  EXPECT_EQ(second.value.find("toLabel")->as_string(), "4.2");
  const json::Value* changes = second.value.find("changes");
  ASSERT_TRUE(changes != nullptr && changes->is_array());
  ASSERT_EQ(changes->as_array().size(), 1U) << json::to_compact_string(*changes);
  EXPECT_EQ(changes->as_array()[0].find("path")->as_string(), "config/b.txt");
  EXPECT_EQ(changes->as_array()[0].find("kind")->as_string(), "add");
  EXPECT_FALSE(second.value.find("fastForward")->as_bool());

  // Unchanged, or changed only outside what the plan depends on: the stored plan, its file
  // untouched, the release not asked for again.
  const std::string stored = cache_bytes();
  const auto written = fs::last_write_time(instance_ / ".olvex-update/plan-cache.json");
  const std::size_t line_requests = community_.request_count(kPrepareLinePath);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(plan_hash(host_->call("prepare_modpack_update", args())), hash);
  prepare_host_write(instance_ / "notes.txt", "mine");
  EXPECT_EQ(plan_hash(host_->call("prepare_modpack_update", args())), hash);
  EXPECT_EQ(cache_bytes(), stored);
  EXPECT_EQ(fs::last_write_time(instance_ / ".olvex-update/plan-cache.json"), written);
  EXPECT_EQ(community_.request_count(kPrepareLinePath), line_requests);

  // A listed file edited: planned afresh, the local edit kept out of the changes.
  prepare_host_write(instance_ / "config/a.txt", "alpha, edited\n");
  const auto edited = host_->call("prepare_modpack_update", args());
  plan_hash(edited);
  EXPECT_GT(community_.request_count(kPrepareLinePath), line_requests);
  EXPECT_NE(cache_bytes(), stored);
}

TEST_F(PrepareCommandHostTest, ACancelAnswersNullAndStopsAStalledPreparationAtOnce) {
  const auto idle = host_->call("cancel_modpack_update_prepare", args());
  EXPECT_TRUE(idle.ok);
  EXPECT_EQ(idle.value, json::Value());

  const std::uint64_t stalled = send_stalled_prepare();
  const auto cancel = host_->call("cancel_modpack_update_prepare", args());
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.value, json::Value());
  // The fake never answers: only the cancel can end the preparation.
  const auto answered = host_->answer(json::Value(stalled), std::chrono::seconds(10));
  ASSERT_TRUE(answered);
  EXPECT_FALSE(answered->ok);
  EXPECT_EQ(json::to_compact_string(answered->value), "\"MODPACK_UPDATE_PREPARE_CANCELLED\"");
  // The instance is free again: the next preparation plans.
  plan_hash(host_->call("prepare_modpack_update", args()));
}

TEST_F(PrepareCommandHostTest, APlanCacheThatCannotBeWrittenIsOnlyWarnedAndTheOldOneStays) {
  const std::string hash = plan_hash(host_->call("prepare_modpack_update", args()));
  const std::string stored = cache_bytes();
  ASSERT_FALSE(stored.empty());
  // A folder where the temporary file must go, and a listed file edited so the next one plans.
  prepare_host_write(instance_ / ".olvex-update/plan-cache.json.tmp/blocker", "x");
  prepare_host_write(instance_ / "config/a.txt", "alpha, edited\n");
  EXPECT_EQ(plan_hash(host_->call("prepare_modpack_update", args())), hash);
  EXPECT_EQ(cache_bytes(), stored);
  EXPECT_TRUE(test::eventually([&] { return !logged("cannot write modpack plan cache: ").empty(); }));
  for (const std::string& line : logged("cannot write modpack plan cache: ")) {
    EXPECT_NE(line.find("WARN"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
