// A publish from start to finish through `olvex host`: a fixture Fabric instance is published to
// the channel fake, whose upload session hands out part addresses of a real object store
// (s3rver, signed as a channel service signs them), and the launcher ends by following the
// version it published. Also after the launcher was killed half-way through the upload: the
// resume sends only the parts the session lacks; and after it was killed inside the local
// finish: the next start finishes the job again without committing it twice.
//
// The fake behaves as the channel service does around the store: it opens the multipart upload
// when the version is registered, keeps the parts reported, completes the upload at the store on
// the commit and compares the object with the job's pack, then reports the version processing,
// then published, and serves the published version's document for the local finish.

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"
#include "instance/modpack_publish/job/s3_store.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace publish_end_to_end_host_test {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using namespace std::chrono_literals;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;

const std::string kApi = "/api/modpacks";
const std::string kUploads = kApi + "/uploads/up-1";
constexpr const char* kObject = "/packs/version-7.zip";
constexpr std::uint64_t kPartSize = 64 * 1024;
const std::string kToml = "answer = 42\n";

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_text(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string();
}

class PublishEndToEndTest : public PublishChannelFake {
 protected:
  void SetUp() override {
    if (auto reason = S3Store::unavailable()) GTEST_SKIP() << *reason;
    store_ = std::make_unique<S3Store>(ca_, home_.root());
    ASSERT_TRUE(store_->running()) << "s3rver did not start";
    const std::string store_port = std::to_string(store_->port());
    env_["OLVEX_CONNECT_TO"] = std::string(kPublishCommunityHost) + ":443:127.0.0.1:" +
                               std::to_string(community_.port()) + ",127.0.0.1:" + store_port +
                               ":127.0.0.1:" + store_port + ",::127.0.0.1:1";
    community_.route("*", [this](const RecordedRequest& request) { return answer_channel(request); });

    // A text file and a mod (stored in the pack as it is, so the pack spans several parts), and
    // a config/old with its switched-off twin that the published delete rule removes.
    dir_ = instance_dir(test::kFixtureFabric);
    jar_ = test::http::pattern_bytes(230 * 1024, 5);
    put(dir_ / "config/a.toml", kToml);
    put(dir_ / "mods/m.jar", jar_);
    put(dir_ / "config/old", "old");
    put(dir_ / "config/old.disabled", "old, switched off");
    sign_in("admin");
  }
  void TearDown() override {
    open_held();
    // The fake's routes use the store: they end first.
    community_.stop();
    store_.reset();
  }

  // A launcher comes up knowing no instance until the list is read.
  static void list_instances(test::HostDriver& host) {
    const auto listed = host.call("retrieve_instance_list");
    ASSERT_TRUE(listed.ok) << json::to_compact_string(listed.value);
  }

  json::Value publish_args() const {
    return json::Value::object(
        {{"instanceId", std::string(test::kFixtureFabric.id)},
         {"project", json::Value()},
         {"newProject", json::Value::object({{"name", "Kelm Pack"}})},
         {"versionNumber", "1.0.0"},
         {"changelog", "first"},
         {"files", json::Value::array({json::Value::object({{"path", "config/a.toml"}}),
                                       json::Value::object({{"path", "mods/m.jar"}})})},
         {"rules", json::Value::array(
                       {json::Value::object({{"path", "config/old"}, {"kind", "file"}, {"state", "delete"}})})}});
  }

  // One request is held (never answered, never kept; 503 once let go) until open_held(): the
  // version's document ("document") or the report of one part ("report <n>").
  void hold(std::string request) {
    std::lock_guard lock(mutex_);
    held_ = std::move(request);
  }
  bool held_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return held_reached_; });
  }
  void open_held() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }

  std::uint32_t part_count() {
    std::lock_guard lock(mutex_);
    return part_count_;
  }
  std::set<std::uint32_t> reported() {
    std::lock_guard lock(mutex_);
    std::set<std::uint32_t> parts;
    for (const auto& [n, etag] : etags_) parts.insert(static_cast<std::uint32_t>(n));
    return parts;
  }
  // Every part number signed since the last call, with repeats: a part can only be PUT to the
  // store with an address signed for it, so these bound what the launcher sent.
  std::multiset<std::uint32_t> take_signed() {
    std::lock_guard lock(mutex_);
    return std::exchange(signed_, {});
  }
  // The launcher's log files, which say why a finish ended otherwise.
  std::string launcher_log() const {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
      if (entry.path().extension() == ".log") text += read_text(entry.path());
    }
    return text;
  }
  std::size_t channel_count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : community_.requests()) n += request.method == method && request.path == kApi + path;
    return n;
  }

  // What the finish should have left: the job's payload on the event, the instance following
  // version 7 with the deleted files moved aside, the baseline and release record, no job files.
  void expect_followed(const json::Value& event, const std::string& job_id) {
    const json::Value* payload = event.find("payload");
    ASSERT_TRUE(payload != nullptr && payload->find("outcome") != nullptr) << json::to_compact_string(event);
    EXPECT_EQ(payload->find("jobId")->as_string(), job_id);
    EXPECT_EQ(payload->find("error"), nullptr) << json::to_compact_string(event);
    const json::Value& outcome = *payload->find("outcome");
    EXPECT_EQ(json::to_compact_string(*outcome.find("versionId")), "7");
    EXPECT_EQ(outcome.find("adoption")->as_string(), "followed")
        << json::to_compact_string(event) << "\n"
        << launcher_log();
    EXPECT_EQ(outcome.find("locallyDeleted")->as_u64(), 2u);

    {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(commits_, 1);
      EXPECT_EQ(object_check_, "the object is the pack");
    }

    auto config = json::parse(read_text(dir_ / "olvexcfg.json"));
    ASSERT_TRUE(config);
    const json::Value* origin = config->find("origin");
    ASSERT_TRUE(origin != nullptr && origin->is_object()) << json::to_compact_string(*config);
    EXPECT_EQ(origin->find("projectId")->as_string(), "kelm-pack");
    EXPECT_EQ(origin->find("versionId")->as_string(), "7");
    EXPECT_EQ(config->find("modpackVersion")->as_string(), "1.0.0");
    EXPECT_TRUE(config->find("isolationLocked")->as_bool());

    EXPECT_FALSE(fs::exists(dir_ / "config/old"));
    EXPECT_FALSE(fs::exists(dir_ / "config/old.disabled"));
    EXPECT_EQ(read_text(dir_ / ".olvex-update/publish-deleted/config/old"), "old");
    EXPECT_EQ(read_text(dir_ / "mods/m.jar"), jar_);

    auto baseline = mu::read_modpack_baseline(dir_);
    ASSERT_TRUE(baseline) << baseline.error().to_string();
    EXPECT_EQ(baseline->origin, (mu::BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "7"}));
    ASSERT_EQ(baseline->files.size(), 2u);
    EXPECT_EQ(baseline->files[0].path, "config/a.toml");
    EXPECT_EQ(baseline->files[1].path, "mods/m.jar");
    EXPECT_EQ(baseline->files[1].sha1, test::sha1_hex(jar_));
    auto release = json::parse(read_text(mu::update_folder(dir_) / mu::kReleaseRecordFileName));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->find("versionId")->as_string(), "7");
    EXPECT_EQ(release->find("label")->as_string(), "1.0.0");
    EXPECT_EQ(read_text(mu::update_folder(dir_) / "base" / test::sha1_hex(kToml)), kToml);

    EXPECT_TRUE(test::eventually([&] {
      for (const char* suffix : {".json", ".zip", ".work"}) {
        if (fs::exists(records() / (job_id + suffix))) return false;
      }
      return true;
    })) << "the job's files stay";
  }

  std::unique_ptr<S3Store> store_;
  fs::path dir_;
  std::string jar_;

 private:
  Reply answer_channel(const RecordedRequest& request) {
    const std::string& path = request.path;
    // A version's document is public: what was registered, under its id.
    if (path == kApi + "/versions/7" && request.method == "GET") {
      std::unique_lock lock(mutex_);
      if (wait_if_held(lock, "document")) return test::http::status_reply(503);
      json::Value document = registered_;
      document.as_object().insert_or_assign("id", 7);
      document.as_object().insert_or_assign("project_slug", "kelm-pack");
      return json_reply(json::to_compact_string(document));
    }
    if (!group_of(request)) return json_reply(R"({"detail":"token expired"})", 401);
    const auto body = json::parse(request.body);
    std::unique_lock lock(mutex_);
    if (path == kApi + "/missing") {
      return json_reply(json::to_compact_string(json::Value::object({{"missing", *body->find("sha1s")}})));
    }
    if (path == kApi + "/versions" && request.method == "POST") return register_version(*body);
    if (path == kApi + "/versions/7/status") {
      if (commits_ == 0) return json_reply(R"({"status":"uploading"})");
      return json_reply(++looks_since_commit_ == 1 ? R"({"status":"processing"})"
                                                   : R"({"status":"published","project_slug":"kelm-pack"})");
    }
    if (path == kApi + "/versions/7/commit" && request.method == "POST") {
      ++commits_;
      check_object();
      return json_reply("{}");
    }
    if (path == kUploads && request.method == "GET") {
      json::Value::Object parts;
      for (const auto& [n, etag] : etags_) parts.insert_or_assign(std::to_string(n), json::Value::object());
      return json_reply(json::to_compact_string(
          json::Value::object({{"generation", 1}, {"parts", json::Value(std::move(parts))}, {"concurrency", 1}})));
    }
    if (path == kUploads + "/parts/sign" && request.method == "POST") {
      json::Value::Object requests;
      for (const json::Value& part : body->find("parts")->as_array()) {
        const std::string n = std::to_string(part.as_u64());
        signed_.insert(static_cast<std::uint32_t>(part.as_u64()));
        requests.insert_or_assign(
            n, json::Value::object(
                   {{"url", store_->signed_address("PUT", kObject, "partNumber=" + n + "&uploadId=" + store_upload_)},
                    {"method", "PUT"},
                    {"headers", json::Value::object()}}));
      }
      return json_reply(json::to_compact_string(json::Value::object({{"requests", json::Value(std::move(requests))}})));
    }
    const std::string reports = kUploads + "/parts/";
    if (path.starts_with(reports) && request.method == "PUT") {
      const auto part = static_cast<std::uint32_t>(std::stoul(path.substr(reports.size())));
      if (wait_if_held(lock, "report " + std::to_string(part))) return test::http::status_reply(503);
      etags_[part] = body->find("etag")->as_string();
      return json_reply("{}");
    }
    return test::http::status_reply(404);
  }

  // Whether `request` is the one held: it then waits, under `lock`, until it is let go.
  bool wait_if_held(std::unique_lock<std::mutex>& lock, const std::string& request) {
    if (held_ != request) return false;
    held_reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_ != request; });
    return true;
  }

  // The new version with its upload session at the store, cut in parts of kPartSize.
  Reply register_version(const json::Value& body) {
    registered_ = body;
    const std::uint64_t size = body.find("pack")->find("size")->as_u64();
    part_count_ = static_cast<std::uint32_t>((size + kPartSize - 1) / kPartSize);
    store_upload_ = store_->initiate(kObject);
    if (store_upload_.empty()) return json_reply(R"({"detail":"the store refused the upload"})", 500);
    return json_reply(json::to_compact_string(json::Value::object(
        {{"id", 7},
         {"project_slug", "kelm-pack"},
         {"upload", json::Value::object({{"id", "up-1"},
                                         {"part_size", kPartSize},
                                         {"part_count", static_cast<std::uint64_t>(part_count_)},
                                         {"generation", 1},
                                         {"concurrency", 1}})}})));
  }

  // The service completes the upload with the reported ETags and checks the object against the
  // pack the launcher registered (its SHA-1) and holds (the job's pack file).
  void check_object() {
    const S3Store::Answer completed = store_->complete(kObject, store_upload_, etags_);
    if (completed.status != 200) {
      object_check_ = "completing answered " + std::to_string(completed.status) + ": " + completed.body;
      return;
    }
    const S3Store::Answer object = store_->read(kObject);
    std::string pack;
    for (const auto& entry : fs::directory_iterator(records())) {
      if (entry.path().extension() == ".zip") pack = read_text(entry.path());
    }
    if (object.status != 200 || pack.empty() || object.body != pack) {
      object_check_ = "the object holds " + std::to_string(object.body.size()) + " bytes, the pack " +
                      std::to_string(pack.size());
    } else if (test::sha1_hex(object.body) != registered_.find("pack")->find("sha1")->as_string()) {
      object_check_ = "the object is not the registered pack";
    } else {
      object_check_ = "the object is the pack";
    }
  }

  std::condition_variable changed_;
  json::Value registered_;
  std::string store_upload_;
  std::uint32_t part_count_ = 0;
  std::map<std::uint64_t, std::string> etags_;
  std::multiset<std::uint32_t> signed_;
  std::string held_;
  bool held_reached_ = false;
  int commits_ = 0;
  int looks_since_commit_ = 0;
  std::string object_check_ = "no commit";
};

TEST_F(PublishEndToEndTest, AFixtureInstanceIsPublishedAndFollowsItsVersion) {
  test::HostDriver host(host_options());
  list_instances(host);
  const auto started = host.call("publish_campus_modpack", publish_args());
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
  const std::string job_id = started.value.find("jobId")->as_string();
  const auto finished = host.wait_event("modpack-publish:finished", 60s);
  ASSERT_TRUE(finished);
  expect_followed(*finished, job_id);
  ASSERT_GE(part_count(), 4u);
  std::set<std::uint32_t> all;
  for (std::uint32_t n = 1; n <= part_count(); ++n) all.insert(n);
  EXPECT_EQ(reported(), all);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(PublishEndToEndTest, AnUploadKilledHalfWayResumesWithTheMissingPartsOnly) {
  hold("report 3");
  std::string job_id;
  {
    test::HostDriver first(host_options());
    list_instances(first);
    const auto started = first.call("publish_campus_modpack", publish_args());
    ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
    job_id = started.value.find("jobId")->as_string();
    // Parts go one at a time: 1 and 2 are in the session, 3 is at the store, its report held.
    ASSERT_TRUE(held_reached());
    EXPECT_EQ(reported(), (std::set<std::uint32_t>{1, 2}));
    first.send_signal(SIGKILL);
    EXPECT_TRUE(first.wait_exit());
  }
  open_held();
  ASSERT_GE(part_count(), 4u);
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 0u);
  EXPECT_EQ(channel_count("DELETE", "/versions/7"), 0u) << "a kill withdraws nothing";
  take_signed();

  test::HostDriver second(host_options());
  list_instances(second);
  const auto resumed = second.call("resume_campus_modpack_publish", json::Value::object({{"jobId", job_id}}));
  ASSERT_TRUE(resumed.ok) << json::to_compact_string(resumed.value);
  const auto finished = second.wait_event("modpack-publish:finished", 60s);
  ASSERT_TRUE(finished);
  expect_followed(*finished, job_id);
  std::multiset<std::uint32_t> missing;
  for (std::uint32_t n = 3; n <= part_count(); ++n) missing.insert(n);
  EXPECT_EQ(take_signed(), missing)
      << "the missing parts signed once each (so only they could be sent), none the session held";
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 1u);
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

TEST_F(PublishEndToEndTest, ALauncherKilledInsideTheFinishFinishesAgainAtStartUpWithoutASecondCommit) {
  hold("document");
  std::string job_id;
  {
    test::HostDriver first(host_options());
    list_instances(first);
    const auto started = first.call("publish_campus_modpack", publish_args());
    ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
    job_id = started.value.find("jobId")->as_string();
    // Published at the platform; the local finish waits for the version's document.
    ASSERT_TRUE(held_reached());
    first.send_signal(SIGKILL);
    EXPECT_TRUE(first.wait_exit());
  }
  open_held();
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 1u);
  auto kept = record::load_publish_record(records(), job_id);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->phase, record::JobPhase::Processing);

  // The start-up recovery, once the instances are known, carries the job on.
  test::HostDriver second(host_options(true));
  const auto finished = second.wait_event("modpack-publish:finished", 60s);
  ASSERT_TRUE(finished);
  expect_followed(*finished, job_id);
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 1u);
  EXPECT_EQ(channel_count("DELETE", "/versions/7"), 0u);
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

}  // namespace publish_end_to_end_host_test
}  // namespace olvex::instance::modpack_publish::testing
