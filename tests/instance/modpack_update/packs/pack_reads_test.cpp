// Pack locating and reading against loopback fakes of the community service (locate) and of
// the object storage (range reads of a pack made with Python's zlib): the exact requests, each
// answer of the storage, refusals and renewal, the checks of the extracted content, merged
// reads with their fallback, concurrent readers, and what a failed read leaves on disk.

#include "instance/modpack_update/packs/pack_fixture.hpp"

#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/apply/staging_fetch.hpp"

#include <thread>
#include "support/digest.hpp"

namespace olvex::instance::modpack_update::packs {
namespace {

using namespace packs::testing;

class PackReadsTest : public PackFakesTest {};

TEST_F(PackReadsTest, LocateRequestIsExact) {
  // The repeated and unsorted list must arrive as aa, bb, each once.
  ASSERT_TRUE(run(pack_locate_request(*locator_, {"bb", "aa", "bb"})));
  const auto requests = community.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/modpacks/versions/42/locate");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"mode":"update","sha1s":["aa","bb"]})");
  EXPECT_FALSE(requests[0].header("Authorization"));
}

// A conflict or a 404 ends the locate at once. A 503, a 429 or a body that cannot be decoded is
// tried again, up to three attempts in all. Only NOT_LATEST found at detail.code means stale; the
// same word directly under "detail" does not. Header names or values that cannot go into a
// request, such as a value with a line break or a name with a colon, make the whole answer invalid
// without a second attempt.
TEST_F(PackReadsTest, LocateAnswersAndTheirOutcomes) {
  const std::string url = community_url("/api/modpacks/versions/42/locate");
  struct Case {
    std::vector<Reply> replies;
    std::string error;
    // Attempts that reach the service. A sequence goes on giving its last reply, so one listed 503
    // answers all three.
    std::size_t requests;
  };
  for (const Case& c : std::vector<Case>{
           {{json_reply(R"({"detail":{"code":"NOT_LATEST"}})", 409)}, "MODPACK_UPDATE_STALE", 1},
           {{json_reply(R"({"detail":"NOT_LATEST"})", 409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{json_reply(R"({"detail":{"code":"LOCKED"}})", 409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{status_reply(409)}, "MODPACK_UPDATE_PACK_UNAVAILABLE", 1},
           {{status_reply(503)}, "HTTP status server error (503 Service Unavailable) for url (" + url + ")", 3},
           {{status_reply(429)}, "HTTP status client error (429 Too Many Requests) for url (" + url + ")", 3},
           {{status_reply(404)}, "HTTP status client error (404 Not Found) for url (" + url + ")", 1},
           {{status_reply(503), status_reply(503), json_reply(R"({"packs":[]})")}, "", 3},
           {{json_reply("<html>"), json_reply(R"({"packs":[]})")}, "", 2},
           {{json_reply(R"({"entries":{}})")}, "error decoding response body for url (" + url + ")", 3},
           {{json_reply(R"({"packs":[{"id":1,"url":"https://x.test/p","method":"GET","headers":{"X-A":"a\r\nb"}}]})")},
            "MODPACK_UPDATE_REMOTE_INVALID", 1},
           {{json_reply(R"({"packs":[{"id":1,"url":"https://x.test/p","method":"GET","headers":{"X:A":"a"}}]})")},
            "MODPACK_UPDATE_REMOTE_INVALID", 1},
       }) {
    community.clear_requests();
    community.route("/api/modpacks/versions/42/locate", sequence(c.replies));
    // A fresh locator for each case: after a case that succeeded, the old one would hold an answer
    // for "aa" and send nothing.
    auto locator = std::make_shared<PackLocator>(source_, 42);
    // The clock runs on from case to case, so the wait is measured as a difference.
    const auto started = time_.now();
    auto located = run(pack_locate_request(*locator, {"aa"}));
    // The successful answers hold no entry for "aa" and still count as success; an entry that was
    // not located is found out when it is read.
    EXPECT_EQ(located ? std::string() : located.error().message, c.error);
    EXPECT_EQ(community.requests().size(), c.requests) << c.error;
    // The waits are 500 ms before the second attempt and 1 s before the third.
    const auto waited = time_.now() - started;
    EXPECT_EQ(waited, c.requests == 3 ? runtime::Duration(std::chrono::milliseconds(1500))
                                      : c.requests == 2 ? runtime::Duration(std::chrono::milliseconds(500))
                                                        : runtime::Duration::zero())
        << c.error;
  }
}

// Each entry passes through its own range read, extraction and checks. Failed checks are not tried
// again, since the storage would send the same bytes.
TEST_F(PackReadsTest, SingleEntriesAreExtractedAndChecked) {
  ASSERT_TRUE(locate_all());
  struct Case {
    std::string name;
    std::string error;  // "" for success
  };
  for (const Case& c : std::vector<Case>{
           {"stored", ""},
           {"deflated", ""},
           {"small", ""},
           {"far", ""},
           {"bomb", "MODPACK_UPDATE_VERIFY_FAILED"},
           {"long", "MODPACK_UPDATE_VERIFY_FAILED"},
           {"badcrc", "MODPACK_UPDATE_VERIFY_FAILED"},
       }) {
    auto read = read_entry(c.name);
    EXPECT_EQ(read ? std::string() : read.error().message, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(olvex::test::sha1_hex(read_file(staging_ / c.name)), entries_.at(c.name).sha1) << c.name;
    } else {
      // Content that failed its checks must not be left under the target's name, where it could be
      // taken for a good file.
      EXPECT_FALSE(std::filesystem::exists(staging_ / c.name)) << c.name;
    }
  }
  auto corrupt = read_entry("corrupt");
  ASSERT_FALSE(corrupt);
  // A broken stream reports its own text with details instead of the general verify error, so only
  // a part of it is compared.
  EXPECT_NE(corrupt.error().message.find("corrupt deflate stream"), std::string::npos) << corrupt.error().message;
  EXPECT_EQ(staged(), (std::vector<std::string>{"deflated", "far", "small", "stored"}));

  // One range request per read, each exactly the entry's bytes, with the answered headers.
  const auto requests = storage.requests();
  // Seven entries from the table and the corrupt one, one request each.
  ASSERT_EQ(requests.size(), 8U);
  const EntryLocation& stored = entries_.at("stored").location;
  EXPECT_EQ(requests[0].target, "/packs/p7");
  // The end of a Range header is inclusive, hence the minus one: offset 10 with 5 bytes is
  // bytes=10-14.
  EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(stored.data_offset) + "-" +
                                             std::to_string(stored.data_offset + stored.compressed_size - 1));
  EXPECT_EQ(requests[0].header("x-amz-date"), "20261217");
  // Counts the range reads that delivered their bytes, including the four whose content was then
  // refused.
  EXPECT_EQ(locator_->requests.load(), 8U);
  EXPECT_EQ(locator_->merged_batches.load(), 0U);
}

// A range of no bytes cannot be written as an inclusive Range, as its end would lie before its
// start. The empty file must still appear.
TEST_F(PackReadsTest, EmptyEntryMakesNoRequest) {
  ASSERT_TRUE(locate_all());
  ASSERT_TRUE(read_entry("empty"));
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_EQ(read_file(staging_ / "empty"), "");
  EXPECT_EQ(staged(), std::vector<std::string>{"empty"});
}

TEST_F(PackReadsTest, EntryUnderAnotherSha1IsRefusedAndItsTargetRemoved) {
  // The bytes still arrive as located, with the right size and crc32, but they do not hash to this
  // SHA-1. The change must come before the answer is routed again and located, so that both sides
  // use the new name.
  entries_["stored"].sha1 = std::string(40, 'f');
  answer_with(storage_url("/packs/p7"));
  ASSERT_TRUE(locate_all());
  std::filesystem::create_directories(staging_);
  // A file from an earlier run stands at the target; the refused read must take it away too
  // instead of leaving it to pass for the new content.
  std::ofstream(staging_ / "stored") << "earlier";
  auto read = read_entry("stored");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  EXPECT_TRUE(staged().empty());
}

// A stored entry that passed its checks is moved to its target: when that fails, the error
// names the target and the piece goes too.
TEST_F(PackReadsTest, StoredEntryThatCannotTakeItsTargetsPlaceLeavesNoPiece) {
  ASSERT_TRUE(locate_all());
  // A folder in the target's place makes the final move fail after all checks have passed.
  std::filesystem::create_directories(staging_ / "stored");
  auto read = read_entry("stored");
  ASSERT_FALSE(read);
  // The path is given relative to the folder above .olvex-update, with backslashes that are
  // escaped as in JSON.
  EXPECT_TRUE(read.error().message.starts_with(R"(FILE_IO_FAILED:{"file":".olvex-update\\staging\\stored")"))
      << read.error().message;
  EXPECT_FALSE(std::filesystem::exists(pack_sibling_path(staging_ / "stored")));
  // Lists regular files only, so the folder made above does not count.
  EXPECT_TRUE(staged().empty());
}

// Four ways a location can be unusable: an unknown compression type, a SHA-1 outside the answer,
// no stored answer at all, and an entry pointing to a pack that is not listed. All end with the
// same error.
TEST_F(PackReadsTest, UnknownCompressionAndMissingEntries) {
  entries_["stored"].location.compress_type = 12;
  answer_with(storage_url("/packs/p7"));
  ASSERT_TRUE(locate_all());
  EXPECT_EQ(read_entry("stored").error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  EXPECT_TRUE(staged().empty());
  // From here on nothing is asked of the storage.
  storage.clear_requests();
  EXPECT_EQ(run(fetch_pack_entry(*locator_, std::string(40, '0'), staging_ / "x")).error().message,
            "MODPACK_UPDATE_REMOTE_INVALID");
  // This locator was never asked to locate, so it has no answer to look in.
  auto fresh = std::make_shared<PackLocator>(source_, 42);
  EXPECT_EQ(run(fetch_pack_entry(*fresh, entries_.at("small").sha1, staging_ / "x")).error().message,
            "MODPACK_UPDATE_REMOTE_INVALID");
  // The located packs lack the entry's pack.
  entries_["small"].location.pack = 8;
  answer_with(storage_url("/packs/p7"));
  // The old locator already covers these SHA-1s and would not ask for the changed answer.
  locator_ = std::make_shared<PackLocator>(source_, 42);
  ASSERT_TRUE(locate_all());
  EXPECT_EQ(read_entry("small").error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  EXPECT_TRUE(storage.requests().empty());
}

// Two kinds of repetition meet here. A wrong status, a wrong length or a server error is tried
// again by the source against the same location. A 401 or 403 is taken as a refused location, so
// each further round first asks the service for a new one.
TEST_F(PackReadsTest, StorageAnswersAndTheirOutcomes) {
  const std::string part = content_of("small");
  Reply short_body;
  short_body.status = 206;
  short_body.body = part.substr(0, part.size() - 1);
  Reply long_body;
  long_body.status = 206;
  // One byte too many is refused just like one too few, and both give the same text.
  long_body.body = part + "!";
  Reply whole;
  whole.body = pack_;
  struct Case {
    std::string what;
    test::http::Handler handler;
    std::string error;
    // Every attempt that reaches the storage, the first one included.
    std::size_t storage_requests;
    // Includes the request of locate_all(), so 1 means that no renewal was made and 3 means two
    // renewals.
    std::size_t locate_requests;
  };
  for (const Case& c : std::vector<Case>{
           {"a 206 of the range", static_file(pack_), "", 1, 1},
           {"200 ignoring Range", static_file(pack_, test::http::RangeMode::Ignore),
            "unexpected status 200 OK reading a pack", 3, 1},
           {"one byte short", sequence({short_body}), "pack range ended early", 3, 1},
           {"one byte long", sequence({long_body}), "pack range ended early", 3, 1},
           {"404", sequence({status_reply(404)}), "unexpected status 404 Not Found reading a pack", 3, 1},
           {"401", sequence({status_reply(401)}), "MODPACK_UPDATE_PACK_UNAVAILABLE", 3, 3},
           {"403 once then 206", [&, n = std::make_shared<int>(0)](const RecordedRequest& request) {
              // The counter is held by a shared pointer, so copies of this handler go on with the
              // same count.
              return ++*n <= 1 ? status_reply(403) : static_file(pack_)(request);
            },
            "", 2, 2},
           {"403 twice then 206", [&, n = std::make_shared<int>(0)](const RecordedRequest& request) {
              return ++*n <= 2 ? status_reply(403) : static_file(pack_)(request);
            },
            "", 3, 3},
           {"503 without end", sequence({status_reply(503)}), "unexpected status 503 Service Unavailable reading a pack", 3, 1},
       }) {
    storage.clear_requests();
    community.clear_requests();
    storage.route("/packs/p7", c.handler);
    // Both counts in the table start from a locator with no stored answer; with the old one,
    // locate_all() would send nothing.
    locator_ = std::make_shared<PackLocator>(source_, 42);
    ASSERT_TRUE(locate_all());
    const auto started = time_.now();
    auto read = read_entry("small");
    EXPECT_EQ(read ? std::string() : read.error().message, c.error) << c.what;
    // The source's own attempts and the renewals each wait 500 ms, then 1 s.
    const auto waited = time_.now() - started;
    // Whichever kind of repetition took place shows in the larger count. A 404 has 3 storage and 1
    // locate requests, so three rounds and 500 + 1000 ms; one 403 has 2 and 2, so two rounds and
    // 500 ms.
    const std::size_t rounds = std::max(c.storage_requests, c.locate_requests);
    EXPECT_EQ(waited, rounds == 3 ? runtime::Duration(std::chrono::milliseconds(1500))
                      : rounds == 2 ? runtime::Duration(std::chrono::milliseconds(500))
                                    : runtime::Duration::zero())
        << c.what;
    // Failed attempts are not counted: two refusals followed by a good read still give 1.
    EXPECT_EQ(locator_->requests.load(), c.error.empty() ? 1U : 0U) << c.what;
    EXPECT_EQ(storage.requests().size(), c.storage_requests) << c.what;
    EXPECT_EQ(community.requests().size(), c.locate_requests) << c.what;
    EXPECT_EQ(staged(), c.error.empty() ? std::vector<std::string>{"small"} : std::vector<std::string>{}) << c.what;
    // The next case expects a staging folder without the file this one may have left.
    std::filesystem::remove_all(staging_);
  }
}

// The location is checked before anything is sent to the storage: the scheme must be https and the
// method GET.
TEST_F(PackReadsTest, LocationsThatAreNotHttpsGetsMakeNoRequest) {
  for (const auto& [url, method] : std::vector<std::pair<std::string, std::string>>{
           {"http://objects.kelm.test/packs/p7", "GET"},
           {storage_url("/packs/p7"), "POST"},
       }) {
    answer_with(url, method);
    // A new locator is needed to pick up each changed answer, as the stored one would cover the
    // SHA-1s.
    locator_ = std::make_shared<PackLocator>(source_, 42);
    ASSERT_TRUE(locate_all());
    const auto started = time_.now();
    EXPECT_EQ(read_entry("small").error().message, "MODPACK_UPDATE_REMOTE_INVALID") << url << method;
    // Refused at once: asking again would not make the location https.
    EXPECT_EQ(time_.now(), started) << url << method;
    // The one request is that of locate_all(); the refusal led to no renewal.
    EXPECT_EQ(community.requests().size(), 1U) << url << method;
    community.clear_requests();
  }
  EXPECT_TRUE(storage.requests().empty());
  // The method is compared without regard to case.
  answer_with(storage_url("/packs/p7"), "get");
  locator_ = std::make_shared<PackLocator>(source_, 42);
  ASSERT_TRUE(locate_all());
  EXPECT_TRUE(read_entry("small"));
}

// Entries that lie close together are read with one request and cut apart afterwards, so five
// targets cost two range reads.
TEST_F(PackReadsTest, MergedGroupsReadOnceEach) {
  ASSERT_TRUE(locate_all());
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "deflated", "small", "empty", "far"}) {
    targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  }
  // The snapshot gives the answer and its generation together, and both go into the plan so that a
  // refused read knows which answer it relied on.
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_TRUE(groups);
  // A gap of 70,000 bytes is above the 65,536 that may be read and thrown away.
  ASSERT_EQ(groups->size(), 2U);  // "far" lies 70,000 bytes after the others
  for (PackReadGroup& group : *groups) ASSERT_TRUE(run(fetch_pack_batch(*locator_, std::move(group))));
  for (const char* name : {"stored", "deflated", "small", "empty", "far"}) {
    EXPECT_EQ(olvex::test::sha1_hex(read_file(staging_ / name)), entries_.at(name).sha1) << name;
  }
  EXPECT_EQ(staged(), (std::vector<std::string>{"deflated", "empty", "far", "small", "stored"}));
  const EntryLocation& first = entries_.at("stored").location;
  // The empty entry ends the group without adding bytes, so the range stops at the byte just
  // before its offset.
  const EntryLocation& last = entries_.at("empty").location;
  const EntryLocation& far = entries_.at("far").location;
  EXPECT_EQ(storage_ranges(),
            (std::vector<std::string>{
                "bytes=" + std::to_string(first.data_offset) + "-" + std::to_string(last.data_offset + last.compressed_size - 1),
                "bytes=" + std::to_string(far.data_offset) + "-" + std::to_string(far.data_offset + far.compressed_size - 1)}));
  EXPECT_EQ(locator_->requests.load(), 2U);
  // The group of "far" holds one entry and is read as a single one, which does not count as
  // merged.
  EXPECT_EQ(locator_->merged_batches.load(), 1U);
}

// A failed check inside a merged read does not end it at once: the entries are then read singly,
// so that a fault of the merged read alone cannot fail them all.
TEST_F(PackReadsTest, FailedMergedReadFallsBackAndLeavesNothing) {
  ASSERT_TRUE(locate_all());
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "deflated", "small", "bomb", "long", "badcrc"}) {
    targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  }
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2U);
  // Only the second group is read. Its first entry fails on its own as well, so the entries after
  // it are not asked for.
  auto read = run(fetch_pack_batch(*locator_, (*groups)[1]));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_VERIFY_FAILED");
  // The merged request, then the entries one by one up to the first that fails.
  EXPECT_EQ(storage.requests().size(), 2U);
  // Neither the merged piece nor any extracted entry may stay behind.
  EXPECT_TRUE(staged().empty());
}

// Refusals have their rounds twice over, once for the merged read and once again for the first
// single read after it.
TEST_F(PackReadsTest, RefusedMergedReadsRelocateThenFallBack) {
  ASSERT_TRUE(locate_all());
  storage.route("/packs/p7", status_reply(403));
  std::vector<PackEntryTarget> targets;
  for (const char* name : {"stored", "small"}) targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
  auto snapshot = run(locator_->snapshot());
  auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
  ASSERT_EQ(groups->size(), 1U);
  auto read = run(fetch_pack_batch(*locator_, (*groups)[0]));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "MODPACK_UPDATE_PACK_UNAVAILABLE");
  // Three merged rounds and three for the first single entry, each after a relocation but the first.
  EXPECT_EQ(storage.requests().size(), 6U);
  // One request from locate_all(), then two renewals for each set of three rounds. The first
  // single read starts with the location last renewed by the merged read, so it needs no request
  // of its own.
  EXPECT_EQ(community.requests().size(), 1U + 2U + 2U);
  EXPECT_TRUE(staged().empty());
}

// The error code comes from the system error: a full disk and a read-only one must be told apart.
TEST_F(PackReadsTest, FileFaultsWhileWritingARange) {
  // Made with the plain file functions, ahead of the failing ones, so that the first step has
  // nothing left to create.
  std::filesystem::create_directories(staging_);
  struct Case {
    int error;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{ENOSPC, "DISK_FULL"}, {EROFS, "FILE_INACCESSIBLE"}}) {
    // Step 1 is the staging folder (already there), step 2 the first write: from there on
    // every operation fails as on a full or read-only disk.
    utils::StepFaultFileOps failing(2, utils::StepFaultFileOps::Mode::Stop, c.error);
    auto source = std::make_shared<CampusPackSource>(handle(), time_, failing);
    // A locator of its own, because the one of the fixture reads through a source with working
    // file operations.
    PackLocator locator(source, 42);
    ASSERT_TRUE(run(pack_locate_request(locator, {entries_.at("small").sha1})));
    auto read = run(fetch_pack_entry(locator, entries_.at("small").sha1, staging_ / "small"));
    ASSERT_FALSE(read);
    // The piece is named here, not the target, because the fault strikes while the range is being
    // written to small.pack.
    EXPECT_TRUE(read.error().message.starts_with(c.code + R"(:{"file":".olvex-update\\staging\\small.pack")"))
        << read.error().message;
    EXPECT_TRUE(staged().empty());
  }
}


// A location that has expired meets ten readers at once: one renewal serves them all.
TEST_F(PackReadsTest, TenReadersOfAnExpiredLocationRenewItOnce) {
  // The first answer carries the header value "old", every later one "new", so the storage can
  // tell from a request which answer it was built on.
  community.route("/api/modpacks/versions/42/locate",
                  sequence({json_reply(located_json(entries_, storage_url("/packs/p7"), "GET", R"({"x-amz-date":"old"})")),
                            json_reply(located_json(entries_, storage_url("/packs/p7"), "GET", R"({"x-amz-date":"new"})"))}));
  // Refusing by header instead of by count keeps the outcome independent of the order in which the
  // readers arrive.
  storage.route("/packs/p7", [&](const RecordedRequest& request) {
    return request.header("x-amz-date") == "old" ? status_reply(403) : static_file(pack_)(request);
  });
  ASSERT_TRUE(locate_all());
  std::vector<runtime::JoinHandle<utils::Result<void, utils::OlvexError>>> readers;
  for (int i = 0; i < 10; ++i) {
    // Each reader gets a target of its own, as they all read the same entry at the same time.
    readers.push_back(shell_runtime().spawn(
        fetch_pack_entry(*locator_, entries_.at("deflated").sha1, staging_ / ("copy" + std::to_string(i)))));
  }
  // All readers must be finished before the counts below are taken.
  for (auto& reader : readers) {
    auto read = std::move(reader).wait();
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read) << read->error().message;
  }
  // The first locate and one renewal. A reader refused under generation 1 that finds generation 2
  // stored uses that one without asking.
  EXPECT_EQ(community.requests().size(), 2U);
  std::size_t refused = 0;
  // How many readers were refused depends on timing, since some may start after the renewal, so
  // the refusals are counted and taken off.
  for (const RecordedRequest& request : storage.requests()) refused += request.header("x-amz-date") == "old" ? 1 : 0;
  EXPECT_EQ(storage.requests().size() - refused, 10U);
  EXPECT_EQ(locator_->requests.load(), 10U);
  EXPECT_EQ(run(locator_->snapshot())->second, 2U);
}

// Delegates to the campus source and notes the file every range read went to.
class RecordingSource final : public PackSource {
 public:
  explicit RecordingSource(std::shared_ptr<PackSource> inner) : inner_(std::move(inner)) {}
  boost::asio::awaitable<utils::Result<Located, PackSourceError>> locate(std::int64_t version_id,
                                                                       std::vector<std::string> sha1s) override {
    co_return co_await inner_->locate(version_id, std::move(sha1s));
  }
  boost::asio::awaitable<utils::Result<void, PackSourceError>> fetch(PackLocation location, std::uint64_t offset,
                                                                   std::uint64_t length,
                                                                   std::filesystem::path path) override {
    // Noted before the refusal, so a read that was turned away is listed too. A fetch is listed
    // once, however many attempts the inner source makes for it.
    targets.push_back(path.filename().string());
    if (refusal) co_return utils::fail(*refusal);
    co_return co_await inner_->fetch(std::move(location), offset, length, std::move(path));
  }
  // Every range read answers this instead of reaching the storage.
  std::optional<PackSourceError> refusal;
  // Passed on so that the waits between renewals stay on the same virtual clock.
  runtime::Sleeper& sleeper() override { return inner_->sleeper(); }
  std::vector<std::string> targets;

 private:
  std::shared_ptr<PackSource> inner_;
};

class PackBatchesTest : public PackReadsTest {
 protected:
  // Log lines are shared by the whole process, so those of earlier tests are dropped first. The
  // locator of the base is replaced by one over the recording source, which means nothing is
  // located yet.
  PackBatchesTest() {
    apply::testing::LogLines::get().clear();
    recording_ = std::make_shared<RecordingSource>(source_);
    locator_ = std::make_shared<PackLocator>(recording_, 42);
  }
  // The planned read of these entries, which must come out as one batch.
  PackReadGroup batch_of(const std::vector<std::string>& names) {
    // Needs a located answer, and the batch keeps that answer's generation. The names must lie
    // near enough to each other to share one range.
    std::vector<PackEntryTarget> targets;
    for (const std::string& name : names) targets.push_back({entries_.at(name).sha1, staging_ / name, 0});
    auto snapshot = run(locator_->snapshot());
    auto groups = plan_pack_reads(*snapshot->first, snapshot->second, targets);
    EXPECT_TRUE(groups);
    EXPECT_EQ(groups->size(), 1U);
    return groups->front();
  }
  // Each merged read that goes over to single reads logs one such line, so the number of lines is
  // the number of fallbacks.
  static std::vector<std::string> fallback_lines() {
    return apply::testing::LogLines::get().with("pack entries failed (");
  }
  std::shared_ptr<RecordingSource> recording_;
};

// The file a range is written to shows the kind of read: the entry's name with ".pack" for a
// single one, the first entry's name with ".pack-merged" for a merged one.
TEST_F(PackBatchesTest, BatchOfOneIsASingleRead) {
  ASSERT_TRUE(locate_all());
  ASSERT_TRUE(run(fetch_pack_batch(*locator_, batch_of({"small"}))));
  EXPECT_EQ(recording_->targets, std::vector<std::string>{"small.pack"});
  EXPECT_EQ(locator_->merged_batches.load(), 0U);
  ASSERT_TRUE(run(fetch_pack_batch(*locator_, batch_of({"stored", "small"}))));
  EXPECT_EQ(recording_->targets, (std::vector<std::string>{"small.pack", "stored.pack-merged"}));
  EXPECT_EQ(locator_->merged_batches.load(), 1U);
  EXPECT_EQ(staged(), (std::vector<std::string>{"small", "stored"}));
}

TEST_F(PackBatchesTest, MergedReadBrokenOnTheWayFallsBackToSingleReads) {
  ASSERT_TRUE(locate_all());
  const EntryLocation& first = entries_.at("stored").location;
  const EntryLocation& last = entries_.at("small").location;
  // From the first byte of the first entry to the last byte of the last one; it must equal the
  // merged request exactly, as the handler picks that request out by it.
  const std::string merged_range = "bytes=" + std::to_string(first.data_offset) + "-" +
                                   std::to_string(last.data_offset + last.compressed_size - 1);
  storage.route("/packs/p7", [&](const RecordedRequest& request) {
    // Single reads are served in full, so the fallback can succeed while each attempt at the
    // merged range breaks off after 10 bytes.
    if (request.header("Range") != merged_range) return static_file(pack_)(request);
    Reply cut = static_file(pack_)(request);
    cut.cut_after = 10;
    cut.cut = Reply::Cut::Rst;
    return cut;
  });
  ASSERT_TRUE(run(fetch_pack_batch(*locator_, batch_of({"stored", "deflated", "small"}))));
  ASSERT_EQ(fallback_lines().size(), 1U);
  // The reason in the brackets is left out of the comparison; the texts before and after it are
  // fixed.
  EXPECT_NE(fallback_lines()[0].find("merged read of 3 pack entries failed ("), std::string::npos) << fallback_lines()[0];
  EXPECT_NE(fallback_lines()[0].find("); reading them one by one"), std::string::npos) << fallback_lines()[0];
  EXPECT_EQ(recording_->targets,
            (std::vector<std::string>{"stored.pack-merged", "stored.pack", "deflated.pack", "small.pack"}));
  EXPECT_EQ(staged(), (std::vector<std::string>{"deflated", "small", "stored"}));
  for (const char* name : {"stored", "deflated", "small"}) {
    EXPECT_EQ(olvex::test::sha1_hex(read_file(staging_ / name)), entries_.at(name).sha1) << name;
  }
  // A merged read that failed does not count as a merged batch, and its request is not counted
  // either: the 3 are the single reads.
  EXPECT_EQ(locator_->merged_batches.load(), 0U);
  EXPECT_EQ(locator_->requests.load(), 3U);
}

// A renewal the service refuses as stale ends the read: asking entry by entry would meet the
// same refusal.
TEST_F(PackBatchesTest, StaleRenewalEndsSingleAndMergedReads) {
  // The first locate succeeds, and each one after it is refused as stale.
  community.route("/api/modpacks/versions/42/locate",
                  sequence({json_reply(located_json(entries_, storage_url("/packs/p7"))),
                            json_reply(R"({"detail":{"code":"NOT_LATEST"}})", 409)}));
  storage.route("/packs/p7", status_reply(403));
  ASSERT_TRUE(locate_all());
  EXPECT_EQ(read_entry("small").error().message, "MODPACK_UPDATE_STALE");
  // The failed renewal left the first answer in place, so this batch can still be planned from it.
  // Its merged read is refused by the storage, and its own renewal is stale again.
  EXPECT_EQ(run(fetch_pack_batch(*locator_, batch_of({"stored", "small"}))).error().message, "MODPACK_UPDATE_STALE");
  // No line means no fallback, unlike the merged reads that fail for other reasons.
  EXPECT_TRUE(fallback_lines().empty());
  EXPECT_EQ(storage.requests().size(), 2U);
  // The first locate, one renewal for the single read and one for the merged read.
  EXPECT_EQ(community.requests().size(), 3U);
  EXPECT_TRUE(staged().empty());
}

// A range read the service refuses as stale is not renewed: a single entry ends with it, a
// merged read falls back to single reads, which meet it too.
TEST_F(PackBatchesTest, RangeReadRefusedAsStale) {
  ASSERT_TRUE(locate_all());
  // Set after the locate, and from here on the range reads end in the recording source without
  // reaching the storage.
  recording_->refusal = PackSourceError{PackSourceError::Conflict{"NOT_LATEST"}};
  EXPECT_EQ(read_entry("small").error().message, "MODPACK_UPDATE_STALE");
  EXPECT_EQ(run(fetch_pack_batch(*locator_, batch_of({"stored", "small"}))).error().message, "MODPACK_UPDATE_STALE");
  ASSERT_EQ(fallback_lines().size(), 1U);
  EXPECT_NE(fallback_lines()[0].find("merged read of 2 pack entries failed (MODPACK_UPDATE_STALE); reading them one by one"),
            std::string::npos)
      << fallback_lines()[0];
  // One fetch for the single read, then the merged one and its first single entry, which ends the
  // batch.
  EXPECT_EQ(recording_->targets, (std::vector<std::string>{"small.pack", "stored.pack-merged", "stored.pack"}));
  EXPECT_EQ(community.requests().size(), 1U);
  // No time has passed, so the refusal was neither retried nor waited on.
  EXPECT_EQ(time_.now() - time_.start_time(), runtime::Duration::zero());
}

// A stop while the locate request waits for its answer drops the request and its lock.
TEST_F(PackBatchesTest, StopWhileTheLocateRequestWaits) {
  // A good answer that stalls from its first byte keeps the locate request open for as long as the
  // test needs.
  Reply stalled = json_reply(located_json(entries_, storage_url("/packs/p7")));
  stalled.stall_after = 0;
  community.route("/api/modpacks/versions/42/locate", stalled);
  StoredRemoteFile file;
  file.path = "mods/small.jar";
  file.key = FileKey{entries_.at("small").sha1, entries_.at("small").location.size};
  // The version 42 selects the locator from the map below, so both must name the same one.
  file.source.value = StoredFileSource::Pack{42};
  const std::vector<const StoredRemoteFile*> files{&file};
  const apply::LocatorMap locators{{42, locator_}};
  apply::testing::FakeApplyHost host;
  auto locating = shell_runtime().spawn(apply::locate_update_packs_cancellable(host, files, locators));
  // Both conditions are needed: the request has reached the service, and the work is listening for
  // a stop. A stop sent earlier would not meet a waiting request.
  while (community.requests().empty() || host.stop_waiters() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  host.request_stop();
  auto located = std::move(locating).wait();
  ASSERT_TRUE(located);
  EXPECT_EQ(located->error().message, "MODPACK_INSTALL_INTERRUPTED");
  answer_with(storage_url("/packs/p7"));
  // Uses the same locator again. If the interrupted request still held the lock, this locate would
  // not get through.
  ASSERT_TRUE(run(apply::locate_update_packs(files, locators)));
  EXPECT_TRUE(read_entry("small"));
}

// Storage that keeps failing ends every read within its attempts, merged or single.
TEST_F(PackBatchesTest, EndlessFailuresEndWithinTheRetries) {
  ASSERT_TRUE(locate_all());
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
    std::size_t storage_requests;
    // For the 403 these are the first locate and two renewals for each of the two reads; a 503
    // leads to no renewal.
    std::size_t locate_requests;
  };
  for (const Case& c : std::vector<Case>{
           {"503", status_reply(503), "unexpected status 503 Service Unavailable reading a pack", 6, 1},
           {"403", status_reply(403), "MODPACK_UPDATE_PACK_UNAVAILABLE", 6, 5},
       }) {
    storage.clear_requests();
    community.clear_requests();
    storage.route("/packs/p7", c.reply);
    // Starts each case without a stored answer, so that locate_all() sends the one request the
    // counts include.
    locator_ = std::make_shared<PackLocator>(recording_, 42);
    ASSERT_TRUE(locate_all());
    const auto started = time_.now();
    auto read = run(fetch_pack_batch(*locator_, batch_of({"stored", "small"})));
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message, c.error) << c.what;
    // Three rounds for the merged read, three for the first single entry, which ends it.
    EXPECT_EQ(storage.requests().size(), c.storage_requests) << c.what;
    EXPECT_EQ(community.requests().size(), c.locate_requests) << c.what;
    // Each set of three rounds waits 500 ms and 1 s, and there are two sets: 2 x 1.5 s = 3 s.
    EXPECT_EQ(time_.now() - started, runtime::Duration(std::chrono::seconds(3))) << c.what;
    EXPECT_TRUE(staged().empty()) << c.what;
  }
}

TEST_F(PackBatchesTest, StopWhileTheStorageStalls) {
  ASSERT_TRUE(locate_all());
  // The handler is called with an empty request to get a reply with the pack's bytes. The status
  // is then set to 206 by hand, so that the reader accepts it and waits for the body.
  Reply stalled = static_file(pack_)(RecordedRequest{});
  stalled.status = 206;
  stalled.stall_after = 0;
  storage.route("/packs/p7", stalled);
  apply::testing::FakeApplyHost host;
  auto reading = shell_runtime().spawn(
      apply::race_with_stop(host, fetch_pack_batch(*locator_, batch_of({"stored", "small"}))));
  // As above, the stop must come while the range read is waiting and the race is listening for it.
  while (storage.requests().empty() || host.stop_waiters() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  host.request_stop();
  auto read = std::move(reading).wait();
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  // The stop ends the batch itself: neither a second attempt nor the fallback to single reads
  // follows.
  EXPECT_EQ(storage.requests().size(), 1U);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::packs
