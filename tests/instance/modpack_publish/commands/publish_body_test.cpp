// The publish preparation against a TLS fake of the channel service: a fixture instance hashed,
// packed and registered with the record written; the requests in their order and forms (the
// "/missing" batches, the registration body, the withdrawal after a late failure); the
// refusals of the selection before anything is sent; a full disk at the record's save and a
// file edited between hashing and packing.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "instance/modpack_publish/commands/publish_body.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_publish/publish_access_fake.hpp"
#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "support/hooked_file_ops.hpp"
#include "utils/atomic_file.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_publish::commands {
namespace publish_body_test {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;

// The key the fixture instance is stored under and the id every publish here asks for. The
// expected progress events spell it out as literal text, so a change here has to be made there
// too.
constexpr const char* kInstanceId = "0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
// The registration answer used unless a test routes another. Its id 77 is what the withdrawal
// route "/versions/77" is built on, and its concurrency of 5 differs from the 3 that results when
// an answer gives no usable number, so a test can tell that the value was read.
constexpr const char* kRegistered =
    R"({"id":77,"project_slug":"kelm-pack","upload":{"id":"up/1","part_size":8388608,"part_count":1,"generation":0,"concurrency":5}})";

// Replaces what stood at the path, making the folders first. Binary mode keeps "\n" one byte on
// every platform, which the expected sizes and hashes depend on. The stream is a temporary, so the
// file is closed before the function returns and a publish reads the full text.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets up one Fabric instance on disk and in the instance map, routes answers under which a
// publish succeeds, and collects the progress events. A test changes one piece, by routing a path
// again, editing the input or storing a changed instance, and then calls publish(). The service
// fake `community` and the app handle come from the base class.
class PublishBodyTest : public mu::testing::ChannelFakesTest {
 protected:
  PublishBodyTest() {
    // The map has to exist before set_instance() below, which locks it.
    handle().managed().emplace<ManagedInstanceMap>();
    version_ = dir_ / "games/.minecraft/versions/Pack";
    write_text(version_ / "mods/a.jar", "jar-a");
    // Stored with the ".disabled" suffix but selected as "mods/b.jar" with the disabled flag set.
    // The record lists it without the suffix, while the object's source path keeps it.
    write_text(version_ / "mods/b.jar.disabled", "jar-b");
    // Two paths with the same bytes: four published files give three distinct hashes, which shows
    // whether equal contents are asked for and packed once.
    write_text(version_ / "config/x.toml", "same=1\n");
    write_text(version_ / "config/copy.toml", "same=1\n");
    write_text(version_ / "olvexcfg.json", "{}");
    Instance instance;
    instance.id = kInstanceId;
    instance.name = "Pack";
    // The trailing space is deliberate input: the record must keep the display name as it is,
    // whereas the spaces around the loader version below must be gone from the registration.
    instance.display_name = "Kelm Pack ";
    instance.version = "1.20.1";
    instance.version_path = version_;
    instance.mod_loader.loader_type = ModLoaderType::Fabric;
    instance.mod_loader.version = " 0.15.11 ";
    set_instance(instance);
    handle().subscribe([this](const shell::OutgoingMessage& message) {
      const auto* event = std::get_if<shell::EmittedEvent>(&message);
      if (event == nullptr || event->event != "modpack-publish:progress") return;
      // events_ is filled here and read by events(), and both take the lock.
      std::scoped_lock lock(mutex_);
      EXPECT_EQ(event->target, std::optional<std::string>("main"));
      events_.push_back(json::to_compact_string(event->payload));
    });
    // The id 41 of the line's current version must come back as the registration's
    // parent_version_id.
    community.route("/api/modpacks/projects/kelm-pack/lines/1.20.1/fabric", json_reply(R"({"id":41})"));
    community.route("/api/modpacks/projects/kelm-pack", json_reply(R"({"name":"Kelm Pack Project"})"));
    // With every hash reported missing, a default publish has to build a pack. Tests that want
    // none route this path again with an empty list.
    community.route("/api/modpacks/missing", [](const RecordedRequest& request) { return all_missing(request); });
    community.route("/api/modpacks/versions", json_reply(kRegistered));
    community.route("/api/modpacks/versions/77", status_reply(204));
  }

  // Replaces an instance with the same id, so a test can take a copy from instance(), change it
  // and store it back.
  void set_instance(const Instance& instance) {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    (*guard)->insert_or_assign(instance.id, instance);
  }
  // Returns a copy taken under the lock; changes to it have no effect until set_instance().
  Instance instance() {
    auto guard = handle().state<ManagedInstanceMap>().lock();
    return (*guard)->at(kInstanceId);
  }

  // Every SHA-1 asked for is missing.
  static Reply all_missing(const RecordedRequest& request) {
    // A body that does not parse or has no "sha1s" yields an empty list, which reads as "nothing
    // missing", so no pack would be made and the tests that expect one would fail.
    auto body = json::parse(request.body);
    json::Value::Array missing;
    if (body && body->find("sha1s")) missing = body->find("sha1s")->as_array();
    return json_reply(json::to_compact_string(json::Value::object({{"missing", json::Value(missing)}})));
  }

  // The default selection: four files that are published and two that end up in the record's
  // skipped list. The job id "job-1" names the record, the work folder and the pack below
  // records_dir, which is why tests that publish repeatedly remove those files in between.
  PublishBodyInput input() {
    PublishBodyInput made;
    made.instance_id = kInstanceId;
    made.job_id = "job-1";
    made.records_dir = dir_ / "data/modpack-publish";
    made.project = "kelm-pack";
    made.version_number = "1.2.0";
    made.changelog = "notes";
    // The second member of an entry is the disabled flag. "mods/c.jar.disabled" carries the suffix
    // in its path instead and has no file on disk; it is expected among the skipped paths, not as
    // the missing-file error that "mods/gone.jar" gives.
    made.files = {{"mods/a.jar", false, false},
                  {"mods/b.jar", true, false},
                  {"config/x.toml", false, true},
                  {"config/copy.toml", false, false},
                  {"olvexcfg.json", false, false},
                  {"mods/c.jar.disabled", false, false}};
    made.rules = {{"config/keep", mu::RuleKind::Dir, mu::RuleState::Ignore}};
    return made;
  }

  // Publishes with the bearer access, whose token the fake sees as "Bearer test-token". A test
  // passes its own `ops` to make chosen file steps fail.
  utils::Result<PreparedPublishJob, PublishBodyError> publish(PublishBodyInput in,
                                                               utils::FileOps& ops = utils::system_file_ops()) {
    return publish_through(modpack_publish::testing::bearer_access(), std::move(in), ops);
  }
  // Drives the coroutine to its end and returns its result. The pack's flush may still be running
  // then, so a test that looks at the named pack must first run pending_pack's settled().
  utils::Result<PreparedPublishJob, PublishBodyError> publish_through(PublisherAccess access, PublishBodyInput in,
                                                                       utils::FileOps& ops = utils::system_file_ops()) {
    return run(modpack_publish_body(handle(), std::move(access), std::move(in), ops));
  }

  // Matches the whole path, not a prefix, and ignores the method: "/versions" does not count a
  // request to "/versions/77". The order of arrival is kept.
  std::vector<RecordedRequest> requests(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : community.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }
  std::vector<std::string> events() {
    std::scoped_lock lock(mutex_);
    return events_;
  }
  std::vector<std::string> paths_in_order() const {
    std::vector<std::string> out;
    for (const RecordedRequest& request : community.requests()) out.push_back(request.method + " " + request.path);
    return out;
  }

  // Both the instance's folder and the records folder lie below this one.
  test::TempDir dir_{"olvex-publish-body"};
  fs::path version_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The full good run, checked from the requests through the record and the pack to the events. The
// same job is looked at three times: as returned, as stored on disk and as sent to the service.
TEST_F(PublishBodyTest, AFixtureInstanceIsHashedPackedRegisteredAndRecorded) {
  auto prepared = publish(input());
  ASSERT_TRUE(prepared) << prepared.error().message;
  const record::JobRecord& job = prepared->record;
  EXPECT_EQ(prepared->upload_concurrency, 5u);

  // The parent is looked up first and the registration comes last, after the hashes have been
  // asked about and the project's name fetched. A failure in any earlier request therefore leaves
  // no version behind.
  EXPECT_EQ(paths_in_order(), (std::vector<std::string>{"GET /api/modpacks/projects/kelm-pack/lines/1.20.1/fabric",
                                                        "POST /api/modpacks/missing",
                                                        "GET /api/modpacks/projects/kelm-pack",
                                                        "POST /api/modpacks/versions"}));
  for (const RecordedRequest& request : community.requests()) {
    if (request.method == "POST") {
      EXPECT_EQ(request.header("Authorization"), "Bearer test-token") << request.path;
    }
  }

  // The expected question to the service: distinct hashes in ascending order. The four files give
  // three, because both config files hold "same=1\n".
  const std::string a = utils::sha1_hex("jar-a");
  const std::string b = utils::sha1_hex("jar-b");
  const std::string same = utils::sha1_hex("same=1\n");
  std::vector<std::string> keys = {a, b, same};
  std::sort(keys.begin(), keys.end());
  auto missing_body = json::parse(requests("/api/modpacks/missing").at(0).body);
  ASSERT_TRUE(missing_body);
  EXPECT_EQ(*missing_body, json::Value::object({{"sha1s", json::Value::array({keys[0], keys[1], keys[2]})}}));

  EXPECT_EQ(job.id, "job-1");
  EXPECT_EQ(job.phase, record::JobPhase::Uploading);
  EXPECT_EQ(job.error, std::nullopt);
  EXPECT_EQ(job.instance_id, kInstanceId);
  // Taken from display_name, not from name, which is "Pack".
  EXPECT_EQ(job.instance_name, "Kelm Pack ");
  EXPECT_EQ(job.project_slug, "kelm-pack");
  EXPECT_EQ(job.project_name, "Kelm Pack Project");
  EXPECT_EQ(job.version_id, 77);
  EXPECT_EQ(job.version_number, "1.2.0");
  // Sorted by path, not in the order of the selection, where the jars came first. Both config
  // paths stay listed although they share a hash; the sizes are byte counts, 7 for "same=1\n" and
  // 5 for "jar-a".
  EXPECT_EQ(job.files, (std::vector<mu::RecordedFile>{{"config/copy.toml", same, 7},
                                                      {"config/x.toml", same, 7},
                                                      {"mods/a.jar", a, 5},
                                                      {"mods/b.jar", b, 5}}));
  EXPECT_EQ(job.skipped, (std::vector<std::string>{"mods/c.jar.disabled", "olvexcfg.json"}));
  EXPECT_EQ(job.mmc_pack, std::nullopt);
  // Equal files share one object, the first path in order as its source; jars are stored.
  std::vector<mu::RecordedObject> objects = {{same, version_ / "config/copy.toml", false},
                                             {a, version_ / "mods/a.jar", true},
                                             {b, version_ / "mods/b.jar.disabled", true}};
  // The record holds its objects in hash order. The hashes are computed here, so the expected list
  // is sorted the same way instead of being written out in order.
  std::sort(objects.begin(), objects.end(), [](const auto& l, const auto& r) { return l.sha1 < r.sha1; });
  EXPECT_EQ(job.objects, objects);
  ASSERT_TRUE(job.pack);
  // The pack has its name once its flush, which the preparation leaves running, is through.
  ASSERT_TRUE(prepared->pending_pack);
  // settled() uses up the pending pack, hence the move, and has to finish before the zip is read
  // at its final path.
  const auto settled = run(std::move(*prepared->pending_pack).settled());
  ASSERT_TRUE(settled) << settled.error();
  const fs::path pack_path = dir_ / "data/modpack-publish/job-1.zip";
  // Reads the zip back against the recorded hash; what comes out must equal the pack description
  // in the record.
  auto verified = pack::verify_publish_pack(pack_path, job.pack->sha1);
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(*verified, *job.pack);
  EXPECT_EQ(job.upload, (record::RecordedUpload{"up/1", 8388608, 1, 0}));
  auto stored = record::load_publish_record(dir_ / "data/modpack-publish", "job-1");
  ASSERT_TRUE(stored) << stored.error().message;
  // Compares whole records, so a field that is lost on the way to disk or back fails here even if
  // no line above names it.
  EXPECT_EQ(*stored, job);

  auto registration = json::parse(requests("/api/modpacks/versions").at(0).body);
  ASSERT_TRUE(registration);
  // Collects the keys in the order the body holds them, so a field that is added, dropped or moved
  // fails the test even when the values are right.
  std::vector<std::string> keys_in_order;
  for (const auto& [key, value] : registration->as_object()) keys_in_order.push_back(key);
  EXPECT_EQ(keys_in_order, (std::vector<std::string>{"project", "new_project", "game_version", "loader_type",
                                                     "loader_version", "version_number", "changelog",
                                                     "parent_version_id", "manifest", "pack"}));
  EXPECT_EQ(*registration->find("project"), json::Value("kelm-pack"));
  // Both project keys are sent in either case, with null for the one that does not apply; a
  // publish to a new project has them the other way round.
  EXPECT_TRUE(registration->find("new_project")->is_null());
  EXPECT_EQ(*registration->find("loader_type"), json::Value("fabric"));
  EXPECT_EQ(*registration->find("loader_version"), json::Value("0.15.11"));
  EXPECT_EQ(*registration->find("parent_version_id"), json::Value(41));
  EXPECT_EQ(*registration->find("pack"),
            json::Value::object({{"sha1", job.pack->sha1}, {"size", job.pack->size}}));
  const json::Value& manifest = *registration->find("manifest");
  EXPECT_EQ(*manifest.find("format"), json::Value("olvex.modpack/3"));
  // The manifest lists files, not contents: four entries, though the pack needs three objects.
  EXPECT_EQ(manifest.find("files")->as_array().size(), 4u);
  EXPECT_EQ(manifest.find("rules")->as_array().size(), 1u);

  // Hashing reports 0, then one step for each of the four files, then the full count once more: 4
  // + 2 = 6 events. Packing reports a start and an end with a total of 1, whatever the number of
  // objects.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":0,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":1,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":2,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":3,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":4,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"hashing","done":4,"total":4})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"packing","done":0,"total":1})",
                          R"({"instanceId":"0b6f3a52-1c2d-4e5f-8a9b-0c1d2e3f4a5b","stage":"packing","done":1,"total":1})"}));
}

// Covers the batch size and the run in which the service already has all contents. There must then
// be no pack anywhere: null in the registration, absent from the record, no zip on disk and no
// packing event.
TEST_F(PublishBodyTest, ContentsTheServiceHoldsAreAskedInBatchesAndNeedNoPack) {
  PublishBodyInput in = input();
  in.files.clear();
  // One file more than 12000, each with its own number as text, so that there are 12001 distinct
  // hashes. With at most 5000 in a request that makes 5000, 5000 and 2001.
  for (int i = 0; i < 12001; ++i) {
    const std::string path = "config/many/" + std::to_string(i) + ".txt";
    write_text(version_ / path, std::to_string(i));
    in.files.push_back({path, false, false});
  }
  community.route("/api/modpacks/missing", json_reply(R"({"missing":[]})"));
  // Has neither an upload, which is accepted as there is no pack to send, nor a usable slug. The
  // slug then stays the one from the input.
  community.route("/api/modpacks/versions", json_reply(R"({"id":78,"project_slug":5})"));
  auto prepared = publish(std::move(in));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto batches = requests("/api/modpacks/missing");
  ASSERT_EQ(batches.size(), 3u);
  std::vector<std::size_t> sizes;
  std::string last;
  for (const RecordedRequest& batch : batches) {
    const json::Value body = *json::parse(batch.body);
    sizes.push_back(body.find("sha1s")->as_array().size());
    // `last` is carried over from batch to batch, so the strict comparison proves ascending order
    // across the batch borders as well, and that no hash is asked for twice.
    for (const json::Value& sha1 : body.find("sha1s")->as_array()) {
      EXPECT_LT(last, sha1.as_string());
      last = sha1.as_string();
    }
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{5000, 5000, 2001}));
  EXPECT_TRUE(json::parse(requests("/api/modpacks/versions").at(0).body)->find("pack")->is_null());
  EXPECT_EQ(prepared->record.pack, std::nullopt);
  EXPECT_EQ(prepared->record.upload, std::nullopt);
  EXPECT_TRUE(prepared->record.objects.empty());
  EXPECT_EQ(prepared->record.project_slug, "kelm-pack") << "a slug that is no string is not taken";
  // What is used when the answer names no concurrency; here it has no upload at all.
  EXPECT_EQ(prepared->upload_concurrency, 3u);
  EXPECT_FALSE(prepared->pending_pack);
  EXPECT_FALSE(fs::exists(dir_ / "data/modpack-publish/job-1.zip"));
  for (const std::string& event : events()) EXPECT_EQ(event.find("packing"), std::string::npos) << event;
  // One event for each file plus the first and the closing one, as in the four-file run.
  EXPECT_EQ(events().size(), 12001u + 2);
}

// Runs the same publish against different registration answers. The version is withdrawn when the
// answer gave a whole-number id but the publish cannot go on, as with a missing upload: id 77 then
// leads to one DELETE on "/versions/77". A refusal, or an answer without a usable id, leaves
// nothing to address a withdrawal to.
TEST_F(PublishBodyTest, TheRegistrationsAnswersAndTheWithdrawals) {
  struct Case {
    std::string what;
    Reply answer;
    std::string outcome;  // "ok" or the error
    bool withdrawn;
    std::uint64_t concurrency = 3;
  };
  // Left open on purpose: a case appends either "}}" or a concurrency and "}}", which closes the
  // upload and the answer around it. The values -1 and 2.5 must fall back to 3, while 8 is taken
  // as it is.
  const std::string upload = R"("upload":{"id":"u","part_size":1,"part_count":1,"generation":2)";
  std::vector<Case> cases = {
      {"stale parent", json_reply(R"({"detail":{"code":"PARENT_MISMATCH","message":"moved"}})", 409),
       "MODPACK_PUBLISH_STALE", false},
      {"other refusal", json_reply(R"({"detail":{"code":"OTHER","message":"refused"}})", 409), "refused", false},
      {"fractional id", json_reply(R"({"id":7.5})"), "平台返回了无法识别的版本", false},
      {"text id", json_reply(R"({"id":"7"})"), "平台返回了无法识别的版本", false},
      {"no id", json_reply(R"({"upload":{}})"), "平台返回了无法识别的版本", false},
      {"no upload for a pack", json_reply(R"({"id":77})"), "平台没有为增量包开启上传", true},
      {"upload without generation",
       json_reply(R"({"id":77,"upload":{"id":"u","part_size":1,"part_count":1}})"), "平台没有为增量包开启上传", true},
      {"negative part size",
       json_reply(R"({"id":77,"upload":{"id":"u","part_size":-1,"part_count":1,"generation":0}})"),
       "平台没有为增量包开启上传", true},
      {"concurrency absent", json_reply("{\"id\":77," + upload + "}}"), "ok", false, 3},
      {"concurrency -1", json_reply("{\"id\":77," + upload + ",\"concurrency\":-1}}"), "ok", false, 3},
      {"concurrency 2.5", json_reply("{\"id\":77," + upload + ",\"concurrency\":2.5}}"), "ok", false, 3},
      {"concurrency 8", json_reply("{\"id\":77," + upload + ",\"concurrency\":8}}"), "ok", false, 8},
  };
  for (Case& c : cases) {
    // Without this the counts below would include the requests of the cases before.
    community.clear_requests();
    community.route("/api/modpacks/versions", c.answer);
    auto prepared = publish(input());
    EXPECT_EQ(prepared ? std::string("ok") : prepared.error().message, c.outcome) << c.what;
    EXPECT_EQ(requests("/api/modpacks/versions/77").size(), c.withdrawn ? 1u : 0u) << c.what;
    if (c.withdrawn) {
      EXPECT_EQ(requests("/api/modpacks/versions/77").at(0).method, "DELETE") << c.what;
    }
    if (prepared) {
      EXPECT_EQ(prepared->upload_concurrency, c.concurrency) << c.what;
    }
    // The next case uses "job-1" again and must not meet the files of this one.
    record::remove_publish_job_files(dir_ / "data/modpack-publish", "job-1");
  }
  auto bad_body = json_reply("<html>");
  community.route("/api/modpacks/versions", bad_body);
  auto unreadable = publish(input());
  ASSERT_FALSE(unreadable);
  // Looks for a part of the message only, since the exact wording of the decoding error is not
  // what matters here.
  EXPECT_NE(unreadable.error().message.find("decod"), std::string::npos) << unreadable.error().message;
}

// The member's road as the platform client gives it, but the registration ends in `failure`
// without a word to the service.
boost::asio::awaitable<ServiceAnswer> send_but_registration(PublisherAccess inner,
                                                            std::optional<ServiceFailure> failure, shell::AppHandle app,
                                                            tasks::net::HttpClient client, ServiceRequest request) {
  // The path is compared in the form the access layer gets it, without the "/api/modpacks" the
  // fake records. It matches the registration alone: "/missing" and a withdrawal at "/versions/77"
  // still go through to the fake.
  if (failure && request.path == "/versions") co_return utils::fail(*failure);
  co_return co_await inner.send(std::move(app), std::move(client), std::move(request));
}

PublisherAccess registration_failing_with(std::optional<ServiceFailure> failure) {
  PublisherAccess access;
  // A plain lambda that hands its captures on to the coroutine as arguments. Were the lambda a
  // coroutine itself, its captures would stay in the lambda object and could be gone when it
  // resumes.
  access.send = [inner = modpack_publish::testing::bearer_access(), failure](
                    shell::AppHandle app, tasks::net::HttpClient client, ServiceRequest request) {
    return send_but_registration(inner, failure, std::move(app), std::move(client), std::move(request));
  };
  return access;
}

// Sorts the failed registrations by whether the service may have created the version. It may have
// when the request went out and no readable verdict came back: no answer, a cut or unreadable one,
// a success without an id, a 502. It has not when the service answered 409 or 408, or when the
// request was never sent. The flag tells the caller which of the two it is.
TEST_F(PublishBodyTest, ARegistrationNoAnswerRefusedSaysItMayStandAndKeepsItsRecord) {
  struct Case {
    std::string what;
    Reply answer;
    bool unconfirmed;
    // The request layer's failure instead of the service's answer.
    std::optional<ServiceFailure> failure = std::nullopt;
  };
  // The second argument says whether the request had been sent. The last case passes true with the
  // same NETWORK_ERROR text as "no connection", so the flag alone must decide the outcome.
  const auto not_sent = [](std::string_view text) { return ServiceFailure(utils::OlvexError(text), false); };
  Reply dropped;
  dropped.no_answer = true;
  // In full this body is a good registration, so the failure comes from the cut alone.
  Reply cut = json_reply(kRegistered);
  cut.cut_after = 10;
  // Cases with a failure leave the answer empty: their registration never reaches the fake, so
  // that reply is not served.
  std::vector<Case> cases = {
      {"no answer", dropped, true},
      {"an answer cut in its body", cut, true},
      {"an answer that is no JSON", json_reply("<html>"), true},
      {"a success without an id", json_reply(R"({"upload":{}})"), true},
      {"a server error", json_reply(R"({"detail":"upstream"})", 502), true},
      {"a refusal", json_reply(R"({"detail":{"code":"OTHER","message":"refused"}})", 409), false},
      {"a stale parent", json_reply(R"({"detail":{"code":"PARENT_MISMATCH","message":"moved"}})", 409), false},
      {"a request time-out", json_reply(R"({"detail":"too slow"})", 408), false},
      {"no session", {}, false, not_sent("NOT_FOUND")},
      {"the renewal after a 401 failed", {}, false, not_sent("EXPIRED")},
      {"no connection", {}, false, not_sent("NETWORK_ERROR")},
      {"sent, and no answer", {}, true, ServiceFailure(utils::OlvexError("NETWORK_ERROR"), true)},
  };
  for (Case& c : cases) {
    community.clear_requests();
    community.route("/api/modpacks/versions", c.answer);
    // With no failure set, the access behaves like the plain bearer access and the routed answer
    // decides.
    auto prepared = publish_through(registration_failing_with(c.failure), input());
    ASSERT_FALSE(prepared) << c.what;
    if (c.failure) {
      EXPECT_EQ(prepared.error().message, c.failure->message) << c.what;
    }
    EXPECT_EQ(prepared.error().registration_unconfirmed, c.unconfirmed) << c.what << ": " << prepared.error().message;
    // The record that names what was sent is left as it was; nothing is withdrawn without an id.
    auto stored = record::load_publish_record(dir_ / "data/modpack-publish", "job-1");
    ASSERT_TRUE(stored) << c.what << ": " << stored.error().message;
    // Still in the phase written before the request was sent, so what was being registered can be
    // read from disk afterwards.
    EXPECT_EQ(stored->phase, record::JobPhase::Registering) << c.what;
    for (const RecordedRequest& request : community.requests()) EXPECT_NE(request.method, "DELETE") << c.what;
    record::remove_publish_job_files(dir_ / "data/modpack-publish", "job-1");
  }
}

// Shows what the registration takes from the line's answer and from the instance's loader. A 404
// means that the line has no version yet and gives a null parent, as does an id that is no whole
// number; a 503 ends the publish with the service's own text.
TEST_F(PublishBodyTest, TheLineAndTheLoaderGiveTheParentAndTheLoaderVersion) {
  struct Case {
    std::string what;
    Reply line;
    ModLoaderType loader;
    std::string loader_version;
    std::string outcome;  // "ok" or the error
    json::Value parent;
    std::string sent_loader;
    std::string sent_version;
  };
  // Blanks around the loader version are removed for every loader, but the "neoforge-" prefix only
  // for NeoForge: " neoforge-21.1.5\t" becomes "21.1.5", while Forge sends "neoforge-47.2". The id
  // -4 shows that a negative whole number is accepted as a parent. An unknown loader is sent as
  // "vanilla" with an empty version.
  const std::vector<Case> cases = {
      {"no version yet", status_reply(404), ModLoaderType::Fabric, "0.15", "ok", json::Value(), "fabric", "0.15"},
      {"fractional id", json_reply(R"({"id":2.5})"), ModLoaderType::Fabric, "0.15", "ok", json::Value(), "fabric",
       "0.15"},
      {"text id", json_reply(R"({"id":"3"})"), ModLoaderType::Fabric, "0.15", "ok", json::Value(), "fabric", "0.15"},
      {"neoforge prefix", json_reply(R"({"id":-4})"), ModLoaderType::NeoForge, " neoforge-21.1.5\t", "ok",
       json::Value(-4), "neoforge", "21.1.5"},
      {"forge keeps it", json_reply(R"({"id":5})"), ModLoaderType::Forge, " neoforge-47.2 ", "ok", json::Value(5),
       "forge", "neoforge-47.2"},
      {"vanilla", json_reply(R"({"id":6})"), ModLoaderType::Unknown, "", "ok", json::Value(6), "vanilla", ""},
      {"refused line", json_reply(R"({"detail":"down"})", 503), ModLoaderType::Fabric, "0.15", "down", json::Value(),
       "", ""},
  };
  for (const Case& c : cases) {
    community.clear_requests();
    Instance changed = instance();
    changed.mod_loader.loader_type = c.loader;
    changed.mod_loader.version = c.loader_version;
    set_instance(changed);
    // The line is addressed by game version and loader, so the route has to follow the loader of
    // the case; the fixture's own route covers Fabric alone.
    const std::string line_path = "/api/modpacks/projects/kelm-pack/lines/1.20.1/" +
                                  std::string(*mu::sources::campus_loader_name(c.loader));
    community.route(line_path, c.line);
    auto prepared = publish(input());
    EXPECT_EQ(prepared ? std::string("ok") : prepared.error().message, c.outcome) << c.what;
    record::remove_publish_job_files(dir_ / "data/modpack-publish", "job-1");
    if (!prepared) {
      // The line is asked before anything is registered, so a refusal there must leave no
      // registration request.
      EXPECT_TRUE(requests("/api/modpacks/versions").empty()) << c.what;
      continue;
    }
    const json::Value body = *json::parse(requests("/api/modpacks/versions").at(0).body);
    EXPECT_EQ(*body.find("parent_version_id"), c.parent) << c.what;
    EXPECT_EQ(*body.find("loader_type"), json::Value(c.sent_loader)) << c.what;
    EXPECT_EQ(*body.find("loader_version"), json::Value(c.sent_version)) << c.what;
  }
  // A new project: no line request, no parent, the project's name from the input.
  community.clear_requests();
  PublishBodyInput fresh = input();
  // Exactly one of the two is set: the project is cleared before the new one is given.
  fresh.project.reset();
  fresh.new_project = NewProject{"Fresh", "about"};
  auto prepared = publish(std::move(fresh));
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->record.project_name, "Fresh");
  const json::Value body = *json::parse(requests("/api/modpacks/versions").at(0).body);
  EXPECT_EQ(*body.find("new_project"), json::Value::object({{"name", "Fresh"}, {"summary", "about"}}));
  EXPECT_TRUE(body.find("project")->is_null());
  EXPECT_TRUE(body.find("parent_version_id")->is_null());
  // Rules out the line lookup and the project name lookup together, as both paths contain
  // "/projects/".
  for (const RecordedRequest& request : community.requests()) {
    EXPECT_EQ(request.path.find("/projects/"), std::string::npos) << request.path;
  }
}

// Goes through inputs and instance states that must be refused, with one valid publish of rules
// alone in between to mark the border: no files and no rules is an error, no files with a rule is
// not.
TEST_F(PublishBodyTest, SelectionRefusalsSendNothingAndLeaveNothing) {
  struct Case {
    std::string what;
    std::vector<mu::PublishFile> files;
    std::vector<mu::RemoteRule> rules;
    std::string error;
  };
  // With both variants on disk it is unclear which one "mods/both.jar" means, so the selection is
  // refused instead of one being picked.
  write_text(version_ / "mods/both.jar", "1");
  write_text(version_ / "mods/both.jar.disabled", "2");
  // The first case pairs "mods/A.jar" with "MODS/a.jar": paths that differ in case alone count as
  // the same, even with another between them, and the error names the later one as it was written.
  // In "nothing to publish" the one selected file is of the skipped kind, which leaves an empty
  // release.
  const std::vector<Case> cases = {
      {"a path twice", {{"mods/A.jar", false, false}, {"config/x.toml", false, false}, {"MODS/a.jar", false, false}},
       {}, "MODS/a.jar 被重复选择"},
      {"disabled outside mods", {{"config/x.toml", true, false}}, {}, "只有 mods 目录下的文件可以以禁用状态发布：config/x.toml"},
      {"both variants", {{"mods/a.jar", false, false}, {"mods/both.jar", false, false}}, {},
       "mods/both.jar 的启用和禁用文件同时存在，请删掉其中一个再发布"},
      {"nothing to publish", {{"olvexcfg.json", false, false}}, {}, "没有可发布的文件"},
      {"an unsafe rule", {{"mods/a.jar", false, false}}, {{"../x", mu::RuleKind::File, mu::RuleState::Delete}},
       "MultiMC: unsafe relative path: ../x"},
      {"a missing file", {{"mods/gone.jar", false, false}}, {}, "FILE_MISSING"},
  };
  for (const Case& c : cases) {
    PublishBodyInput in = input();
    in.files = c.files;
    in.rules = c.rules;
    auto prepared = publish(std::move(in));
    ASSERT_FALSE(prepared) << c.what;
    // Compares the beginning only, so a message may carry more detail after the expected text.
    EXPECT_EQ(prepared.error().message.substr(0, c.error.size()), c.error) << c.what;
  }
  // A release of rules only goes on.
  PublishBodyInput rules_only = input();
  rules_only.files.clear();
  community.route("/api/modpacks/missing", json_reply(R"({"missing":[]})"));
  // No upload is offered, and none is needed, because a release without files has no pack.
  community.route("/api/modpacks/versions", json_reply(R"({"id":77})"));
  EXPECT_TRUE(publish(rules_only));
  // The rules-only publish did send requests; they are dropped so that the check at the end speaks
  // for the refusals that follow.
  community.clear_requests();
  record::remove_publish_job_files(dir_ / "data/modpack-publish", "job-1");

  PublishBodyInput bad_id = input();
  // The job id becomes part of file names such as "job-1.json", so one that contains a path step
  // is refused.
  bad_id.job_id = "../job";
  EXPECT_EQ(publish(bad_id).error().message, "无效的发布任务");
  PublishBodyInput unknown = input();
  unknown.instance_id = "nobody";
  EXPECT_EQ(publish(unknown).error().message, "INSTANCE_NOT_FOUND_BY_ID");
  Instance quilt = instance();
  quilt.mod_loader.loader_type = ModLoaderType::Quilt;
  set_instance(quilt);
  EXPECT_EQ(publish(input()).error().message, "MODPACK_UPDATE_UNSUPPORTED");
  // Puts the supported loader back first; otherwise the next refusal would come from the loader
  // and not from the component file.
  quilt.mod_loader.loader_type = ModLoaderType::Fabric;
  set_instance(quilt);
  write_text(version_ / "olvex-multimc-components.json", "[]");
  EXPECT_EQ(publish(input()).error().message, "MODPACK_EXPORT_PROFILE_MISSING");

  EXPECT_TRUE(community.requests().empty());
  // The rules-only publish made the records folder; nothing of these jobs is in it.
  EXPECT_TRUE(fs::is_empty(dir_ / "data/modpack-publish"));
}

TEST_F(PublishBodyTest, AFullDiskAtTheRecordWithdrawsTheVersion) {
  // The second save of the record, the one that holds the version id.
  int writes = 0;
  // Returning an error number makes that file step fail, and nullopt lets it run. The counter
  // stands last in the condition, so it counts writes to the record's temporary file and nothing
  // else: the first save passes, the second gets ENOSPC.
  test::HookedFileOps full([&writes](const test::FileStep& step) -> std::optional<int> {
    if (step.path.filename() == "job-1.json.tmp" && step.kind == test::FileStep::Kind::Write && ++writes == 2) {
      return ENOSPC;
    }
    return std::nullopt;
  });
  auto prepared = publish(input(), full);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message.rfind("DISK_FULL:", 0), 0u) << prepared.error().message;
  EXPECT_NE(prepared.error().message.find("job-1.json.tmp"), std::string::npos) << prepared.error().message;
  // By the second save the version exists at the service and its id is known, so the failure has
  // to take it back.
  ASSERT_EQ(requests("/api/modpacks/versions/77").size(), 1u);
  EXPECT_EQ(requests("/api/modpacks/versions/77").at(0).method, "DELETE");
  // What is left is the record of the registration, which the publish command removes.
  auto left = record::load_publish_record(dir_ / "data/modpack-publish", "job-1");
  ASSERT_TRUE(left) << left.error().message;
  // The failed save never replaced the file, so the first save is still intact under the record's
  // name.
  EXPECT_EQ(left->phase, record::JobPhase::Registering);
  EXPECT_FALSE(fs::exists(dir_ / "data/modpack-publish/job-1.json.tmp"));
}

// Looks at the records folder from inside the registration route, the one moment when the pack is
// written but the publish has not returned.
TEST_F(PublishBodyTest, ThePackIsNamedAtItsPathOnlyAfterTheRecordsAndOnceItIsFlushed) {
  const fs::path records = dir_ / "data/modpack-publish";
  // What stood at the pack's two paths while the service took the registration.
  bool named_during = true;
  bool written_during = false;
  std::set<std::string> names_during;
  community.route("/api/modpacks/versions", [&](const RecordedRequest&) {
    named_during = fs::exists(records / "job-1.zip");
    written_during = fs::exists(records / "job-1.work/pack.zip");
    for (const auto& entry : fs::directory_iterator(records)) names_during.insert(entry.path().filename().string());
    return json_reply(kRegistered);
  });
  auto prepared = publish(input());
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_TRUE(written_during);
  EXPECT_FALSE(named_during) << "a record on disk named a pack whose bytes were not yet known to be on the disk";
  // Only the job's own names: the written pack is inside its work folder.
  EXPECT_EQ(names_during, (std::set<std::string>{"job-1.json", "job-1.work"}));
  ASSERT_TRUE(prepared->pending_pack);
  // Asked before settled(), which uses up the pending pack.
  EXPECT_EQ(prepared->pending_pack->written(), records / "job-1.work/pack.zip");
  const auto settled = run(std::move(*prepared->pending_pack).settled());
  ASSERT_TRUE(settled) << settled.error();
  // Settling gives the pack its final name with the same bytes, and the written file can still be
  // read in the work folder.
  EXPECT_EQ(utils::read_file(records / "job-1.zip").value(), utils::read_file(records / "job-1.work/pack.zip").value());
  auto verified = pack::verify_publish_pack(records / "job-1.zip", prepared->record.pack->sha1);
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(*verified, *prepared->record.pack);
}

// The record is saved twice, once before the registration is sent and once when its id is known.
// If the program stops in between, the disk still tells which registration was under way.
TEST_F(PublishBodyTest, TheRecordNamesTheRegistrationBeforeItIsSentAndItsIdTheMomentItIsAnswered) {
  // What the record on disk said while the service took the registration.
  std::optional<record::JobRecord> during;
  community.route("/api/modpacks/versions", [this, &during](const RecordedRequest&) {
    // A record that cannot be read leaves `during` empty, which the assertion after the publish
    // reports.
    auto read = record::load_publish_record(dir_ / "data/modpack-publish", "job-1");
    if (read) during = std::move(read).value();
    return json_reply(kRegistered);
  });
  auto prepared = publish(input());
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(during) << "no record stood while the registration was sent";
  EXPECT_EQ(during->phase, record::JobPhase::Registering);
  // Zero stands for "no id yet" in a record that is still registering.
  EXPECT_EQ(during->version_id, 0);
  EXPECT_EQ(during->upload, std::nullopt);
  EXPECT_EQ(during->project_name, "Kelm Pack Project");
  // Everything else is already what the job keeps.
  record::JobRecord expected = prepared->record;
  expected.phase = record::JobPhase::Registering;
  expected.version_id = 0;
  expected.upload.reset();
  EXPECT_EQ(*during, expected);
  auto stored = record::load_publish_record(dir_ / "data/modpack-publish", "job-1");
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->phase, record::JobPhase::Uploading);
  EXPECT_EQ(stored->version_id, 77);

  // A record that cannot be written stops the publish before anything is registered.
  record::remove_publish_job_files(dir_ / "data/modpack-publish", "job-1");
  community.clear_requests();
  // Fails every write of the temporary record, not just the second, so the publish already stops
  // at the save before the registration. No version exists then, and there must be no withdrawal
  // either.
  test::HookedFileOps full([](const test::FileStep& step) -> std::optional<int> {
    if (step.path.filename() == "job-1.json.tmp" && step.kind == test::FileStep::Kind::Write) return ENOSPC;
    return std::nullopt;
  });
  auto refused = publish(input(), full);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("DISK_FULL:", 0), 0u) << refused.error().message;
  EXPECT_TRUE(requests("/api/modpacks/versions").empty());
  EXPECT_TRUE(requests("/api/modpacks/versions/77").empty());
}

// Packing must notice that a file no longer has the content that was hashed; otherwise the
// manifest would name a hash that the pack does not contain.
TEST_F(PublishBodyTest, AFileEditedBetweenHashingAndPackingStopsBeforeTheRegistration) {
  const fs::path edited = version_ / "mods/a.jar";
  // This route is the right moment for the edit: the request already carries the hashes, and
  // packing cannot begin before its answer says what is missing. The new text differs from "jar-a"
  // in both length and hash.
  community.route("/api/modpacks/missing", [edited](const RecordedRequest& request) {
    write_text(edited, "jar-a, changed meanwhile");
    return all_missing(request);
  });
  auto prepared = publish(input());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message, "文件在发布过程中发生了变化: " + edited.string());
  EXPECT_TRUE(requests("/api/modpacks/versions").empty());
}

}  // namespace publish_body_test
}  // namespace olvex::instance::modpack_publish::commands
