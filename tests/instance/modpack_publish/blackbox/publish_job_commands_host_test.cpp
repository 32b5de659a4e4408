// The publish job commands through the launcher itself: the publish command's checks of its
// arguments, resume and discard with every answer of the service, a resume after the launcher
// was killed half-way through the upload (only the missing parts go out again), and the
// start-up recovery of jobs the platform was processing (nothing committed twice).
//
// The channel fake keeps the upload session's state as the service does: a part reported is a
// part the session holds, also for the next launcher that asks.

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <set>

#include "instance/modpack_publish/blackbox/publish_channel_fake.hpp"
#include "instance/modpack_publish/commands/publish_body.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "support/eventually.hpp"
#include "support/http/query_pairs.hpp"
#include "utils/codec/api.hpp"
#include "utils/md5.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_publish::testing {
namespace job_commands_host_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::http::RecordedRequest;
using test::http::Reply;

// The name that ties three places together: OLVEX_CONNECT_TO leads it to store_, store_ is given
// it in its options, and the addresses handed out by the sign route carry it. They have to agree,
// or no part reaches the store.
constexpr const char* kStoreHost = "store.kelm.example";
// The id packed_job() gives its record and its pack. files_gone() and some assertions spell
// "job-1" out, so they change together with this.
constexpr const char* kJob = "job-1";
const std::string kApi = "/api/modpacks";

// `status` goes between the quotes unescaped, so it must be a plain word: "uploading" gives
// {"status":"uploading"}.
Reply status_answer(const std::string& status) { return test::http::json_reply(R"({"status":")" + status + "\"}"); }

// Two servers stand in for the outside: community_ answers the channel's requests and store_ takes
// the part uploads. Their handlers run while the test's own thread waits, so scripts, holds and
// counters are shared under mutex_, and a test steers a run by setting them before it starts a
// launcher or a command.
class PublishJobHostTest : public PublishChannelFake {
 protected:
  PublishJobHostTest() : store_(store_options()) {
    // Both known hosts lead to the local fakes. The last entry, with no host or port of its own,
    // sends other connections to port 1 on this machine, so that a stray request fails instead of
    // leaving it.
    env_["OLVEX_CONNECT_TO"] = std::string(kPublishCommunityHost) + ":443:127.0.0.1:" +
                               std::to_string(community_.port()) + "," + kStoreHost + ":443:127.0.0.1:" +
                               std::to_string(store_.port()) + ",::127.0.0.1:1";
    community_.route("*", [this](const RecordedRequest& request) { return answer_channel(request); });
    store_.route("*", [this](const RecordedRequest& request) { return answer_store(request); });
  }
  // Held handlers wait on changed_, so they are let go before the servers stop. Both servers stop
  // here in the body because changed_, the scripts and the counters are destroyed before store_
  // and before the base's community_, whose routes use them.
  ~PublishJobHostTest() override {
    open_store();
    store_.stop();
    community_.stop();
  }

  // Runs while store_ is still being constructed, so it may use only what the base class already
  // holds, such as ca_.
  test::http::TestServer::Options store_options() {
    test::http::TestServer::Options options;
    options.ca = &ca_;
    options.names = {kStoreHost};
    return options;
  }

  // The publish command's arguments: a new or an existing project, the files chosen, no rules.
  static json::Value publish_args(std::string instance_id, json::Value project, json::Value new_project,
                                  json::Value files) {
    // Both project keys are sent every time; a null value stands for the choice that was not made.
    // The commands tell the choices apart by value, not by a key left out.
    return json::Value::object({{"instanceId", std::move(instance_id)},
                                {"project", std::move(project)},
                                {"newProject", std::move(new_project)},
                                {"versionNumber", "1.0"},
                                {"changelog", ""},
                                {"files", std::move(files)},
                                {"rules", json::Value::array()}});
  }
  // A first version of a new "Kelm Pack" holding the fabric fixture's "options.txt".
  static json::Value options_txt_args() {
    // The file is not created here: a test writes options.txt into the fixture's folder before it
    // sends the command.
    return publish_args(std::string(test::kFixtureFabric.id), json::Value(),
                        json::Value::object({{"name", "Kelm Pack"}}),
                        json::Value::array({json::Value::object({{"path", "options.txt"}})}));
  }

  // A job of version 7 whose pack (one object) the session cuts in four parts.
  record::JobRecord packed_job(record::JobPhase phase = record::JobPhase::Failed) {
    std::string content;
    // Writes "0;104729;209458;..." and cuts it at 3500 bytes. The content is the same on every
    // call, so a job built again in the same test has the same object and hash.
    for (std::size_t i = 0; content.size() < 3500; ++i) content += std::to_string(i * 104729) + ";";
    content.resize(3500);
    const fs::path source = home_.root() / "object.bin";
    std::ofstream(source, std::ios::binary | std::ios::trunc) << content;
    // The object is recorded by hash and by source path. The source lies outside records(), so it
    // does not count among the job files that the tests expect to stay or to go.
    const std::vector<modpack_update::RecordedObject> objects = {{utils::sha1_hex(content), source, true}};
    fs::create_directories(records());
    const fs::path pack = records() / (std::string(kJob) + ".zip");
    EXPECT_TRUE(pack::build_publish_pack(objects, pack));
    record::JobRecord job;
    job.id = kJob;
    job.phase = phase;
    // Only a failed job carries an error. A record saved as processing or uploading has none, as
    // for a launcher that died during that phase.
    job.error = phase == record::JobPhase::Failed ? std::optional<std::string>("NETWORK_ERROR") : std::nullopt;
    job.created_at = 1;
    // No fixture has this id, so the runs of this job end without an instance to update. The tests
    // look for an outcome in the event, not for changes in an instance folder.
    job.instance_id = "not-in-the-map";
    job.instance_name = "Pack";
    job.project_slug = "kelm-pack";
    job.version_id = 7;
    job.version_number = "1.0";
    job.objects = objects;
    // The pack's details are read back from the file just written. The session is cut by the size
    // of the pack, not by the 3500 bytes of content, as the archive adds bytes of its own.
    job.pack = pack::verify_publish_pack(pack).value();
    // Rounds up: packs of 3073 to 4096 bytes give 4 parts, and 4097 would give 5. With 3500 bytes
    // of content the archive may add at most 596, and the check below tells when a change of the
    // pack format breaks the part numbers the tests rely on.
    const auto parts = static_cast<std::uint32_t>((job.pack->size + 1023) / 1024);
    EXPECT_EQ(parts, 4u);
    // Must match what answer_channel() says of the session: the id "up-1" is part of its paths and
    // 3 is the generation it reports.
    job.upload = record::RecordedUpload{"up-1", 1024, parts, 3};
    return job;
  }
  void save(const record::JobRecord& job) { ASSERT_TRUE(record::save_publish_record(job, records())); }
  // A missing record and an unreadable one both give nullopt, so comparing the result with a job
  // fails in either case.
  std::optional<record::JobRecord> stored(const std::string& id = kJob) {
    auto loaded = record::load_publish_record(records(), id);
    if (!loaded) return std::nullopt;
    return std::move(loaded).value();
  }
  // True only when the record, the pack and the work folder are all gone. The launcher may still
  // be removing them when its answer or event arrives, so tests with a running host poll this
  // through eventually().
  bool files_gone() const {
    return !fs::exists(records() / "job-1.json") && !fs::exists(records() / "job-1.zip") &&
           !fs::exists(records() / "job-1.work");
  }

  // Scripts: the n-th status look, the deletion.
  void script_status(std::function<Reply(int)> answer) {
    // Setting a script does not restart the count: the number it receives goes on from the looks
    // already made in this test. An empty function brings back the default answer, "uploading".
    std::lock_guard lock(mutex_);
    status_ = std::move(answer);
  }
  void script_deletion(std::function<Reply(int)> answer) {
    // An empty function brings back the default answer, 204.
    std::lock_guard lock(mutex_);
    deletion_ = std::move(answer);
  }
  // The store holds every PUT of this part until open_store().
  void hold_store_part(std::uint32_t part) {
    std::lock_guard lock(mutex_);
    // held_reached_ is not set back when a new hold is placed, so store_part_held() can vouch for
    // one hold per test.
    held_part_ = part;
  }
  // Waits up to 60 seconds for the held PUT to arrive and returns false if it does not. The
  // condition is checked before waiting, so a PUT that came earlier is not missed.
  bool store_part_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return held_reached_; });
  }
  // Lets go of both kinds of hold, the store part and the registration. Part 0 stands for no hold,
  // since the parts are numbered from 1.
  void open_store() {
    std::lock_guard lock(mutex_);
    held_part_ = 0;
    registration_held_ = false;
    changed_.notify_all();
  }
  // The registration's answer, in place of the service's own.
  void script_registration(std::function<Reply()> answer) {
    // Only the answer is replaced. The registration is still counted, and a hold still delays it,
    // because answer_channel() does both before it calls the script.
    std::lock_guard lock(mutex_);
    registration_ = std::move(answer);
  }
  // The registration's answer is held until open_store().
  void hold_registration() {
    std::lock_guard lock(mutex_);
    registration_held_ = true;
  }
  bool registration_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return registration_reached_; });
  }
  // Counts registrations that arrived, whatever was answered and whether or not the launcher lived
  // to read it.
  int registrations() {
    std::lock_guard lock(mutex_);
    return registrations_;
  }
  // Counts different parts: a part reported twice is held once.
  std::size_t reported_parts() {
    std::lock_guard lock(mutex_);
    return reported_.size();
  }

  // Part numbers of the PUTs in the order the store recorded them, repeats included, so a part
  // sent twice shows up in a comparison. store_.clear_requests() begins a new list, which is how a
  // test separates one launcher's uploads from the next.
  std::vector<std::uint32_t> store_puts() const {
    std::vector<std::uint32_t> parts;
    for (const auto& request : store_.requests()) {
      const auto query = test::http::query_pairs(request.target);
      if (request.method == "PUT" && query.contains("partNumber")) {
        parts.push_back(static_cast<std::uint32_t>(std::stoul(query.at("partNumber"))));
      }
    }
    return parts;
  }
  // `path` is given without kApi and must match in full, so counting "/versions/7" leaves out
  // "/versions/7/commit" and "/versions/7/status".
  std::size_t channel_count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : community_.requests()) n += request.method == method && request.path == kApi + path;
    return n;
  }

  test::http::TestServer store_;

 private:
  Reply answer_channel(const RecordedRequest& request) {
    // A request without a valid sign-in is answered before any counter or script sees it, so a 401
    // given here does not use up the n-th status look.
    if (!group_of(request)) return test::http::json_reply(R"({"detail":"token expired"})", 401);
    // Held for the whole answer except while a registration waits. Scripts therefore run under
    // mutex_ and must not call the fixture's locking helpers, which would block on the same mutex.
    std::unique_lock lock(mutex_);
    const std::string& path = request.path;
    if (path == kApi + "/versions/7/status") {
      const int n = ++status_count_;
      return status_ ? status_(n) : status_answer("uploading");
    }
    if (path == kApi + "/versions/7" && request.method == "DELETE") {
      const int n = ++deletion_count_;
      return deletion_ ? deletion_(n) : test::http::status_reply(204);
    }
    // A commit changes nothing in the fake: what later status looks say comes from the script
    // alone. Tests count commits through the recorded requests.
    if (path == kApi + "/versions/7/commit") return test::http::json_reply("{}");
    if (path == kApi + "/missing" && request.method == "POST") {
      // Calls every file asked about missing by sending the list back, so a pack has to hold them
      // all. A body without "sha1s" gets an empty list.
      auto body = json::parse(request.body);
      return test::http::json_reply(json::to_compact_string(
          json::Value::object({{"missing", body && body->find("sha1s") ? *body->find("sha1s") : json::Value::array()}})));
    }
    if (path == kApi + "/versions" && request.method == "POST") {
      // The service has taken the version; its answer waits until the test lets it go.
      ++registrations_;
      // Marked before the wait, so a test can kill the launcher at a moment when the version is
      // registered but unanswered. The wait gives up mutex_, which lets the test and other
      // requests go on meanwhile.
      registration_reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !registration_held_; });
      if (registration_) return registration_();
      return test::http::json_reply(
          R"({"id":7,"project_slug":"kelm-pack","upload":{"id":"up-1","part_size":1024,"part_count":1,"generation":3}})");
    }
    if (path == kApi + "/uploads/up-1") {
      json::Value::Object parts;
      // The parts come from reported_, which belongs to the fixture and outlives each launcher
      // process. That is how a second launcher learns which parts the first one had finished.
      for (std::uint32_t part : reported_) parts.insert_or_assign(std::to_string(part), json::Value::object());
      // A concurrency of 1 makes the launcher send one part after the other. The hold tests depend
      // on it: with part 3 held, exactly 1 and 2 have been reported.
      return test::http::json_reply(json::to_compact_string(
          json::Value::object({{"generation", 3}, {"parts", json::Value(std::move(parts))}, {"concurrency", 1}})));
    }
    if (path == kApi + "/uploads/up-1/parts/sign") {
      json::Value::Object signed_parts;
      auto body = json::parse(request.body);
      const json::Value* wanted = body ? body->find("parts") : nullptr;
      // A body that cannot be read, or one without "parts", signs nothing and is answered with an
      // empty "requests" object.
      for (const json::Value& part : wanted ? wanted->as_array() : json::Value::Array{}) {
        const std::string n = std::to_string(part.as_u64());
        // The part number travels in the query, where answer_store() finds the part to hold and
        // store_puts() the part to list.
        signed_parts.insert_or_assign(
            n, json::Value::object({{"url", std::string("https://") + kStoreHost + "/packs/job-1.zip?partNumber=" + n +
                                                "&Signature=sig-" + n},
                                    {"method", "PUT"}}));
      }
      return test::http::json_reply(
          json::to_compact_string(json::Value::object({{"requests", json::Value(std::move(signed_parts))}})));
    }
    const std::string reports = kApi + "/uploads/up-1/parts/";
    if (path.starts_with(reports) && request.method == "PUT") {
      // "/uploads/up-1/parts/3" gives 3. The sign route shares this prefix but was answered above,
      // so the word "sign" does not reach stoul.
      reported_.insert(static_cast<std::uint32_t>(std::stoul(path.substr(reports.size()))));
      return test::http::json_reply("{}");
    }
    // Also the answer for the document of version 7 and for versions other than 7, which this fake
    // does not serve.
    return test::http::status_reply(404);
  }

  Reply answer_store(const RecordedRequest& request) {
    const auto query = test::http::query_pairs(request.target);
    const std::uint32_t part = query.contains("partNumber") ? static_cast<std::uint32_t>(std::stoul(query.at("partNumber"))) : 0;
    {
      std::unique_lock lock(mutex_);
      // Without the test for 0, a request with no part number would equal the "nothing held" value
      // and wait for a hold that may never be set.
      if (part != 0 && part == held_part_) {
        held_reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this, part] { return held_part_ != part; });
      }
    }
    // The quoted MD5 of the bytes received, the form in which S3 tags a plainly uploaded part. The
    // launcher needs a tag before it can report the part, so a part held above stays unreported.
    return Reply{}.header("ETag", "\"" + utils::md5_hex(request.body) + "\"");
  }

  // Serves four waits: the test waiting for a part or a registration to arrive, and the handlers
  // waiting to be let go. Since different conditions share it, each change wakes all waiters.
  std::condition_variable changed_;
  std::function<Reply(int)> status_;
  std::function<Reply(int)> deletion_;
  std::function<Reply()> registration_;
  int status_count_ = 0;
  int deletion_count_ = 0;
  std::set<std::uint32_t> reported_;
  std::uint32_t held_part_ = 0;
  bool held_reached_ = false;
  bool registration_held_ = false;
  bool registration_reached_ = false;
  int registrations_ = 0;
};

TEST_F(PublishJobHostTest, ResumeAndDiscardRefuseBeforeTouchingTheService) {
  fs::create_directories(records());
  // JSON that breaks off in the middle, as opposed to "old", which reads well but has a different
  // schema number.
  std::ofstream(records() / "damaged.json") << "{\"schema\":2,";
  record::JobRecord old = packed_job();
  old.id = "old";
  old.schema = 1;
  save(old);
  struct Case {
    std::optional<std::string> group;
    std::string job_id;
    std::string answer;
  };
  // The order shows which check comes first: sign-in, then the group, then the form of the id,
  // then the record. The first two cases name job-1, which has no record here, and are still
  // refused for the account. "job_1" fails for its form, while "gone" is well formed but unknown.
  const std::vector<Case> cases = {
      {std::nullopt, "job-1", "请先登录Kelmcraft账号"},
      {"member", "job-1", "当前Kelmcraft账号没有整合包管理权限"},
      {"admin", "job_1", "无效的发布任务"},
      {"admin", "", "无效的发布任务"},
      {"admin", "gone", "找不到这个发布任务，可能已被清理"},
      {"admin", "damaged", "发布任务的记录已损坏"},
      {"admin", "old", "发布任务来自不兼容的版本"},
  };
  for (const Case& c : cases) {
    if (c.group) {
      sign_in(*c.group);
    } else {
      write_account_store("null", "null");
    }
    for (const char* command : {"resume_campus_modpack_publish", "discard_campus_modpack_publish"}) {
      // Both commands must refuse with the same text. It is printed as a JSON string, hence the
      // quotes around the expected answer.
      const auto run = invoke(command, json::Value::object({{"jobId", c.job_id}}));
      EXPECT_EQ(run.exit_code, 1) << command << " " << c.job_id;
      EXPECT_EQ(answer_text(run), "\"" + c.answer + "\"") << command << " " << c.job_id;
    }
  }
  EXPECT_TRUE(community_.requests().empty());
}

TEST_F(PublishJobHostTest, ADiscardActsOnEachAnswerOfTheService) {
  struct Case {
    const char* name;
    std::function<Reply(int)> deletion;
    std::function<Reply(int)> status;
    std::string answer;  // JSON text
    bool files_gone;
    bool offline = false;
  };
  // Makes a script that gives the same answer however often it is asked.
  const auto reply = [](Reply r) { return [r](int) { return r; }; };
  const std::string unconfirmed = "\"暂时无法确认这个版本是否还能取消，请稍后再试\"";
  // A 409 makes the launcher ask for the version's status. If that look fails, cannot be read or
  // still says "uploading", it settles nothing, and the job must be kept. A plain failure of the
  // deletion keeps it too, while 204 and 404 both mean the version is gone.
  const std::vector<Case> cases = {
      {"204", reply(test::http::status_reply(204)), nullptr, "null", true},
      {"404", reply(test::http::status_reply(404)), nullptr, "null", true},
      {"409 status 500", reply(test::http::status_reply(409)), reply(test::http::status_reply(500)), unconfirmed, false},
      {"409 uploading", reply(test::http::status_reply(409)), reply(status_answer("uploading")), unconfirmed, false},
      {"409 not JSON", reply(test::http::status_reply(409)), reply(test::http::json_reply("<html>")), unconfirmed, false},
      {"500", reply(test::http::json_reply(R"({"detail":"storage offline"})", 500)), nullptr, "\"storage offline\"",
       false},
      {"403", reply(test::http::status_reply(403)), nullptr, "\"HTTP 403 Forbidden\"", false},
      {"no network", nullptr, nullptr, "\"NETWORK_ERROR\"", false, true},
  };
  // A server manager may discard.
  sign_in("server_manager");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built and saved anew for each case, as the case before may have removed the files. The
    // scripts are replaced as well, so no answer carries over.
    const record::JobRecord job = packed_job();
    save(job);
    fs::create_directories(records() / "job-1.work");
    script_deletion(c.deletion);
    script_status(c.status);
    std::map<std::string, std::string> env = env_;
    // The fake keeps running; only this launcher's route to it changes, to a port where the
    // connection fails.
    if (c.offline) env["OLVEX_CONNECT_TO"] = std::string(kPublishCommunityHost) + ":443:127.0.0.1:1,::127.0.0.1:1";
    const auto run = test::run_launcher(
        {"invoke", "discard_campus_modpack_publish", json::to_compact_string(json::Value::object({{"jobId", kJob}}))},
        home_, env);
    EXPECT_EQ(answer_text(run), c.answer) << run.err;
    EXPECT_EQ(files_gone(), c.files_gone);
    if (!c.files_gone) {
      EXPECT_EQ(stored(), job) << "the record stays as it was";
    }
  }
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 0u);
}

TEST_F(PublishJobHostTest, ADiscardOfAVersionThePlatformKeptFollowsItToTheEnd) {
  sign_in("admin");
  save(packed_job());
  script_deletion([](int) { return test::http::status_reply(409); });
  // The refused deletion with a published version means that there is nothing left to cancel, so
  // the discard turns into waiting for the finish.
  script_status([](int) { return status_answer("published"); });
  test::HostDriver host(host_options());
  const auto answer = host.call("discard_campus_modpack_publish", json::Value::object({{"jobId", kJob}}));
  // The command answers null at once; how the job ended arrives later as an event.
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  const auto finished = host.wait_event("modpack-publish:finished");
  ASSERT_TRUE(finished);
  const std::string text = json::to_compact_string(*finished);
  EXPECT_NE(text.find(R"("outcome":{"versionId":7)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("error")"), std::string::npos) << text;
  EXPECT_TRUE(test::eventually([&] { return files_gone(); }));
  EXPECT_TRUE(store_puts().empty());
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 0u);
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(PublishJobHostTest, AResumeAfterTheLauncherWasKilledMidUploadSendsOnlyTheMissingParts) {
  sign_in("admin");
  save(packed_job());
  hold_store_part(3);
  {
    test::HostDriver first(host_options());
    const auto started = first.call("resume_campus_modpack_publish", json::Value::object({{"jobId", kJob}}));
    ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
    EXPECT_EQ(started.value.find("jobId")->as_string(), kJob);
    EXPECT_TRUE(started.value.find("group")->as_string().starts_with("modpack-publish?kelm-pack 1.0@"));
    // Parts go one at a time: part 3 is held while 1 and 2 are in the session.
    ASSERT_TRUE(store_part_held());
    // The store has the bytes of part 3, but the session does not know of it until the launcher
    // reports it.
    EXPECT_EQ(reported_parts(), 2u);
    // SIGKILL cannot be caught, so the launcher gets no chance to withdraw the version or tidy its
    // files.
    first.send_signal(SIGKILL);
    EXPECT_TRUE(first.wait_exit());
  }
  open_store();
  EXPECT_EQ(channel_count("DELETE", "/versions/7"), 0u) << "a kill withdraws nothing";
  // Drops the first launcher's PUTs of parts 1 to 3, so that the list below shows only what the
  // second one sends.
  store_.clear_requests();
  // The count includes any looks the first launcher made: looks 1 and 2 say "uploading", so the
  // upload goes on, and from look 3 the version is published.
  script_status([](int n) { return status_answer(n <= 2 ? "uploading" : "published"); });

  test::HostDriver second(host_options());
  const auto resumed = second.call("resume_campus_modpack_publish", json::Value::object({{"jobId", kJob}}));
  ASSERT_TRUE(resumed.ok) << json::to_compact_string(resumed.value);
  const auto finished = second.wait_event("modpack-publish:finished");
  ASSERT_TRUE(finished);
  EXPECT_NE(json::to_compact_string(*finished).find(R"("outcome")"), std::string::npos)
      << json::to_compact_string(*finished);
  EXPECT_EQ(store_puts(), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 1u);
  EXPECT_TRUE(test::eventually([&] { return files_gone(); }));
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

TEST_F(PublishJobHostTest, ACardCancelledMidUploadWithdrawsTheVersionOnce) {
  sign_in("admin");
  save(packed_job());
  hold_store_part(2);
  test::HostDriver host(host_options());
  const auto started = host.call("resume_campus_modpack_publish", json::Value::object({{"jobId", kJob}}));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value);
  ASSERT_TRUE(store_part_held());
  const auto cancelled = host.call("cancel_progressive_task_group",
                                   json::Value::object({{"taskGroup", started.value.find("group")->as_string()}}));
  EXPECT_TRUE(cancelled.ok);
  // Checked while part 2 is still held: the cancellation must not wait for the store to answer the
  // running upload.
  EXPECT_TRUE(test::eventually([&] { return files_gone(); }));
  open_store();
  EXPECT_EQ(channel_count("DELETE", "/versions/7"), 1u);
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 0u);
  // Once the cancellation lets go of its claim, a resume finds nothing left of the job.
  EXPECT_TRUE(test::eventually([&] {
    const auto again = host.call("resume_campus_modpack_publish", json::Value::object({{"jobId", kJob}}));
    return !again.ok && again.value == json::Value("找不到这个发布任务，可能已被清理");
  }));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(PublishJobHostTest, QuittingTheLauncherMidUploadWithdrawsNothing) {
  sign_in("admin");
  const record::JobRecord job = packed_job();
  save(job);
  hold_store_part(2);
  test::HostDriver host(host_options());
  ASSERT_TRUE(host.call("resume_campus_modpack_publish", json::Value::object({{"jobId", kJob}})).ok);
  ASSERT_TRUE(store_part_held());
  host.close_input();
  // The store still holds part 2 here, so the launcher has to exit without waiting for the upload
  // to end.
  EXPECT_TRUE(host.wait_exit());
  open_store();
  EXPECT_EQ(channel_count("DELETE", "/versions/7"), 0u);
  // The comparison covers the whole record, so the phase and the error it had before the resume
  // must be there again.
  EXPECT_EQ(stored(), job) << "the job waits for a resume or a discard";
}

TEST_F(PublishJobHostTest, TheStartUpRecoveryCarriesOnProcessingJobsOnlyAndCommitsNothing) {
  sign_in("admin");
  // Killed after the commit was sent: the record reads "processing".
  save(packed_job(record::JobPhase::Processing));
  // This call writes job-1.zip again with the same bytes. Only the record gets the new id, and
  // version 8 gives it status requests that can be told from those of job-1.
  record::JobRecord uploading = packed_job(record::JobPhase::Uploading);
  uploading.id = "waiting";
  uploading.version_id = 8;
  save(uploading);
  // One look that says "processing" makes the recovery ask again before it may finish.
  script_status([](int n) { return status_answer(n == 1 ? "processing" : "published"); });
  test::HostDriver host(host_options(true));
  const auto finished = host.wait_event("modpack-publish:finished", 60s);
  ASSERT_TRUE(finished);
  const json::Value* payload = finished->find("payload");
  ASSERT_TRUE(payload != nullptr && payload->find("jobId") != nullptr) << json::to_compact_string(*finished);
  EXPECT_EQ(payload->find("jobId")->as_string(), kJob);
  EXPECT_TRUE(payload->find("outcome") != nullptr);
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(records() / "job-1.json"); }));
  EXPECT_EQ(channel_count("POST", "/versions/7/commit"), 0u);
  EXPECT_TRUE(store_puts().empty());
  // A job still uploading waits for the user.
  EXPECT_EQ(channel_count("GET", "/versions/8/status"), 0u);
  EXPECT_TRUE(stored("waiting"));
  host.close_input();
  host.wait_exit();
}

TEST_F(PublishJobHostTest, ALauncherKilledWhileTheServiceRegistersLeavesAFailedJobThatSaysSo) {
  sign_in("admin");
  const fs::path instance = instance_dir(test::kFixtureFabric);
  std::ofstream(instance / "options.txt", std::ios::binary | std::ios::trunc) << "lang:en_us\n";
  hold_registration();
  {
    test::HostDriver first(host_options());
    ASSERT_TRUE(first.call("retrieve_instance_list").ok);
    // Sent without waiting for an answer, since none can come while the registration is held.
    first.send("publish_campus_modpack", options_txt_args());
    // The version stands at the service; the launcher dies before its answer comes.
    ASSERT_TRUE(registration_reached());
    first.send_signal(SIGKILL);
    EXPECT_TRUE(first.wait_exit());
  }
  open_store();
  ASSERT_EQ(registrations(), 1);
  std::size_t packs = 0;
  for (const auto& file : fs::recursive_directory_iterator(records())) packs += file.path().extension() == ".zip" ? 1 : 0;
  ASSERT_EQ(packs, 1u) << "the pack was written before the registration went out";

  test::HostDriver second(host_options(true));
  const auto listed = second.call("list_campus_modpack_publish_jobs");
  ASSERT_TRUE(listed.ok) << json::to_compact_string(listed.value);
  ASSERT_EQ(listed.value.as_array().size(), 1u) << json::to_compact_string(listed.value);
  const json::Value& entry = listed.value.as_array().at(0);
  EXPECT_EQ(entry.find("phase")->as_string(), "failed");
  EXPECT_EQ(entry.find("error")->as_string(), std::string(record::kRegistrationUnconfirmed));
  EXPECT_FALSE(entry.find("resumable")->as_bool());
  // The service's answer would have brought the slug, and the launcher never read it. The version
  // number is known because the user gave it.
  EXPECT_EQ(entry.find("projectSlug")->as_string(), "");
  EXPECT_EQ(entry.find("versionNumber")->as_string(), "1.0");
  const std::string job_id = entry.find("jobId")->as_string();
  // The start-up keeps only what the list and the discard read.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(records() / (job_id + ".zip")); }));
  EXPECT_TRUE(fs::exists(records() / (job_id + ".json")));

  // Nothing is asked of the service on a guess: not at start-up, not on a resume, not on the discard.
  const auto resumed = second.call("resume_campus_modpack_publish", json::Value::object({{"jobId", job_id}}));
  EXPECT_FALSE(resumed.ok);
  EXPECT_EQ(resumed.value, json::Value(std::string(record::kRegistrationUnconfirmed)));
  const auto discarded = second.call("discard_campus_modpack_publish", json::Value::object({{"jobId", job_id}}));
  ASSERT_TRUE(discarded.ok) << json::to_compact_string(discarded.value);
  for (const auto& request : community_.requests()) {
    EXPECT_NE(request.method, "DELETE") << request.path;
    // The prefix ends in a slash, so the first registration, a POST to "/versions", passes, while
    // a request about any single version fails.
    EXPECT_FALSE(request.path.starts_with(kApi + "/versions/")) << request.method << " " << request.path;
  }
  for (const char* suffix : {".json", ".zip", ".work"}) EXPECT_FALSE(fs::exists(records() / (job_id + suffix)));
  EXPECT_TRUE(second.call("list_campus_modpack_publish_jobs").value.as_array().empty());
  second.close_input();
  second.wait_exit();
}

TEST_F(PublishJobHostTest, ARegistrationLeftWithoutAVerdictKeepsItsJobForTheUser) {
  sign_in("admin");
  const fs::path instance = instance_dir(test::kFixtureFabric);
  std::ofstream(instance / "options.txt", std::ios::binary | std::ios::trunc) << "lang:en_us\n";
  const auto args = options_txt_args();
  struct Case {
    std::string what;
    std::function<Reply()> answer;
    bool kept;
    // Runs just before its case; only the last case uses it.
    std::function<void()> before = nullptr;
  };
  const std::vector<Case> cases = {
      {"the connection dropped after the request",
       [] {
         Reply dropped;
         dropped.no_answer = true;
         return dropped;
       },
       true},
      {"an answer that cannot be read", [] { return test::http::json_reply("{\"id\":7,"); }, true},
      {"a plain refusal", [] { return test::http::json_reply(R"({"detail":"refused"})", 400); }, false},
      // Last: the refused renewal ends the session. The registration never went out again.
      {"refused with 401, and the renewal refused",
       [] { return test::http::json_reply(R"({"detail":"token expired"})", 401); }, false,
       [this] {
         community_.route("/oauth/token", test::http::json_reply(R"({"error":"invalid_grant"})", 400));
       }},
  };
  // One launcher serves all cases, so each must leave the job list empty for the next. The kept
  // ones do so through the discard at the end of the loop.
  test::HostDriver host(host_options(true));
  ASSERT_TRUE(host.call("retrieve_instance_list").ok);
  for (const Case& c : cases) {
    if (c.before) c.before();
    script_registration(c.answer);
    const auto published = host.call("publish_campus_modpack", args);
    EXPECT_FALSE(published.ok) << c.what << ": " << json::to_compact_string(published.value);
    const auto listed = host.call("list_campus_modpack_publish_jobs");
    ASSERT_TRUE(listed.ok) << c.what;
    if (!c.kept) {
      EXPECT_TRUE(listed.value.as_array().empty()) << c.what << ": " << json::to_compact_string(listed.value);
      EXPECT_TRUE(!fs::exists(records()) || fs::is_empty(records())) << c.what;
      continue;
    }
    ASSERT_EQ(listed.value.as_array().size(), 1u) << c.what << ": " << json::to_compact_string(listed.value);
    const json::Value& entry = listed.value.as_array().at(0);
    EXPECT_EQ(entry.find("phase")->as_string(), "failed") << c.what;
    EXPECT_EQ(entry.find("error")->as_string(), std::string(record::kRegistrationUnconfirmed)) << c.what;
    EXPECT_FALSE(entry.find("resumable")->as_bool()) << c.what;
    const std::string job_id = entry.find("jobId")->as_string();
    EXPECT_TRUE(fs::exists(records() / (job_id + ".json"))) << c.what;
    // No run can take the job up: its pack and work folder are gone already.
    EXPECT_FALSE(fs::exists(records() / (job_id + ".zip"))) << c.what;
    EXPECT_FALSE(fs::exists(records() / (job_id + ".work"))) << c.what;

    // Nothing is sent on a guess: the resume answers why, the discard only tidies.
    const int sent = registrations();
    const auto resumed = host.call("resume_campus_modpack_publish", json::Value::object({{"jobId", job_id}}));
    EXPECT_FALSE(resumed.ok) << c.what;
    EXPECT_EQ(resumed.value, json::Value(std::string(record::kRegistrationUnconfirmed))) << c.what;
    const auto discarded = host.call("discard_campus_modpack_publish", json::Value::object({{"jobId", job_id}}));
    ASSERT_TRUE(discarded.ok) << c.what << ": " << json::to_compact_string(discarded.value);
    EXPECT_EQ(registrations(), sent) << c.what;
    for (const char* suffix : {".json", ".zip", ".work"}) EXPECT_FALSE(fs::exists(records() / (job_id + suffix))) << c.what;
  }
  for (const auto& request : community_.requests()) {
    EXPECT_FALSE(request.path.starts_with(kApi + "/versions/")) << request.method << " " << request.path;
  }
  host.close_input();
  host.wait_exit();
}

TEST_F(PublishJobHostTest, ThePublishCommandTakesExactlyOneProjectChoice) {
  sign_in("admin");
  // The instance does not exist, so even an accepted project choice ends before anything is
  // registered.
  const auto args = [](json::Value project, json::Value new_project) {
    return publish_args("no-such-instance", std::move(project), std::move(new_project), json::Value::array());
  };
  struct Case {
    json::Value project;
    json::Value new_project;
  };
  // In order: no choice, both choices, an empty slug, one with a space and one with a slash.
  const std::vector<Case> refused = {
      {json::Value(), json::Value()},
      {json::Value("kelm-pack"), json::Value::object({{"name", "New"}})},
      {json::Value(""), json::Value()},
      {json::Value("my pack"), json::Value()},
      {json::Value("pack/x"), json::Value()},
  };
  for (const Case& c : refused) {
    const auto run = invoke("publish_campus_modpack", args(c.project, c.new_project));
    EXPECT_EQ(answer_text(run), "\"MODPACK_UPDATE_UNSUPPORTED\"") << json::to_compact_string(c.project);
  }
  EXPECT_TRUE(community_.requests().empty());
  // Past the project checks, the instance is looked up.
  for (const Case& c : std::vector<Case>{{json::Value("my-pack_2"), json::Value()},
                                         {json::Value(), json::Value::array({"New", "Summary"})}}) {
    const auto run = invoke("publish_campus_modpack", args(c.project, c.new_project));
    // The exact error is left open: it only has to differ from the refusal of the project choice.
    EXPECT_NE(answer_text(run), "\"MODPACK_UPDATE_UNSUPPORTED\"") << run.out;
  }
  EXPECT_TRUE(!fs::exists(records()) || fs::is_empty(records())) << "a failed preparation leaves no job files";
}

TEST_F(PublishJobHostTest, ArgumentShapesTheBridgeAcceptsAndRefuses) {
  // Being signed out serves as a probe: arguments that can be read get as far as the account check
  // and its message, and those that cannot are refused with another text. Nothing is published
  // either way.
  write_account_store("null", "null");
  const auto run_with = [&](json::Value new_project, json::Value files) {
    return invoke("publish_campus_modpack", publish_args("i", json::Value(), std::move(new_project), std::move(files)));
  };
  const std::string signed_out = "\"请先登录Kelmcraft账号\"";
  struct Case {
    json::Value new_project;
    json::Value files;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {json::Value::array({"New", "Summary"}), json::Value::array(), true},
      {json::Value::array({"New"}), json::Value::array(), true},
      {json::Value::object({{"name", "New"}}), json::Value::array(), true},
      {json::Value::array({"New", "Summary", "Extra"}), json::Value::array(), false},
      {json::Value::object({{"summary", "No name"}}), json::Value::array(), false},
      {json::Value::array({"New"}), json::Value::array({json::Value::array({"mods/a.jar"})}), true},
      {json::Value::array({"New"}), json::Value::array({json::Value::array({"mods/a.jar", true, true})}), true},
      {json::Value::array({"New"}), json::Value::array({json::Value::object({{"path", "config/a.txt"}})}), true},
  };
  for (const Case& c : cases) {
    const auto run = run_with(c.new_project, c.files);
    // Compares two booleans, so a refused shape that reaches the account check fails just as an
    // accepted one that does not.
    EXPECT_EQ(answer_text(run) == signed_out, c.accepted)
        << json::to_compact_string(c.new_project) << " " << json::to_compact_string(c.files) << ": " << run.out;
  }
}

// Reads the arguments directly, without a launcher, to check the values that the test above cannot
// see. Array items are taken by position, and an item left out gets the same default as a key left
// out: ["New"] has an empty summary.
TEST(PublishArgumentShapesTest, ArraysMeanTheSameAsObjects) {
  using commands::NewProject;
  struct Case {
    const char* text;
    NewProject expected;
  };
  for (const Case& c : std::vector<Case>{{R"(["New","Summary"])", {"New", "Summary"}},
                                         {R"({"name":"New","summary":"Summary"})", {"New", "Summary"}},
                                         {R"(["New"])", {"New", ""}},
                                         {R"({"name":"New"})", {"New", ""}}}) {
    NewProject read;
    EXPECT_TRUE(codec::decode_text(c.text, read)) << c.text;
    EXPECT_EQ(read, c.expected) << c.text;
  }
  modpack_update::PublishFile file;
  ASSERT_TRUE(codec::decode_text(R"(["mods/a.jar"])", file));
  EXPECT_EQ(file, (modpack_update::PublishFile{"mods/a.jar", false, false}));
  // `file` still holds false for both flags from the decode before, so the two true values must
  // come from this text.
  ASSERT_TRUE(codec::decode_text(R"(["mods/a.jar",true,true])", file));
  EXPECT_EQ(file, (modpack_update::PublishFile{"mods/a.jar", true, true}));
}

}  // namespace job_commands_host_test
}  // namespace olvex::instance::modpack_publish::testing
