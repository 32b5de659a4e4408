// The upload step: the session's numbers are checked before anything is asked, the session's
// answer decides which parts go out (only the missing ones, all of them for a new generation),
// the generation is kept before the pass, and restarts start over at most ten times.

#include <gtest/gtest.h>

#include "instance/models/instance_error.hpp"
#include "support/http/query_pairs.hpp"
#include "instance/modpack_publish/job/upload_step.hpp"
#include "upload_fixture.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace upload_step_test {

using namespace std::chrono_literals;

// The same text is expected for two kinds of failure below: a session the server answers with 404
// or 410, and recorded numbers or an id that are turned down before any request.
const std::string kGone(code_text(InstanceError::ModpackUploadSessionGone));

// A layout fits when all parts but the last are full and the last holds at least one byte: (parts
// - 1) * part_size < size <= parts * part_size. For 3 parts of 1000 that means sizes 2001 to 3000.
// Zero parts, a zero part size and an empty pack fit nothing.
TEST(UploadLayoutTest, TheNumbersMustDescribeThePackWithoutOverflow) {
  struct Case {
    std::uint64_t part_size;
    std::uint32_t parts;
    std::uint64_t size;
    bool fits;
  };
  const std::uint64_t big = std::uint64_t{1} << 62;
  const std::vector<Case> cases = {
      {1000, 3, 2001, true},
      {1000, 3, 3000, true},
      {1000, 3, 2000, false},  // the last part would be empty
      {1000, 3, 3001, false},  // a byte left over
      {1000, 1, 1, true},
      {1000, 0, 0, false},
      {0, 3, 0, false},
      {1000, 1, 0, false},
      // 4 × 2^62 wraps to 0 in 64 bits and 5 × 2^62 to 2^62: a naive check would take it.
      {big, 5, big, false},
      {big, 3, 3 * big, true},
      {UINT64_MAX, UINT32_MAX, UINT64_MAX, false},
      {UINT64_MAX, 1, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upload_layout_fits(record::RecordedUpload{"u", c.part_size, c.parts, 0}, c.size), c.fits)
        << c.part_size << " x " << c.parts << " for " << c.size;
  }
  // Part numbers start at 1, so part 3 begins at (3 - 1) * 1000 = 2000. In a pack of 2001 bytes it
  // holds the one byte left, while part 2 is full.
  const record::RecordedUpload upload{"u", 1000, 3, 0};
  EXPECT_EQ(part_offset(upload, 3), 2000u);
  EXPECT_EQ(part_length(upload, 2001, 3), 1u);
  EXPECT_EQ(part_length(upload, 2001, 2), 1000u);
}

TEST(UploadSessionReadingTest, PartsCountOnlyForTheRecordedGeneration) {
  struct Case {
    const char* answer;
    std::uint32_t recorded;
    UploadSessionState state;
  };
  // Each state lists generation, held parts and concurrency. A missing or unusable generation
  // falls back to the recorded one, and a missing or negative concurrency becomes 3, while 0 is
  // kept as it is. Only the keys of "parts" matter: "+4" counts as 4 though its value is null,
  // "-1" and "x" are dropped, and so is 4294967296, which is 2^32 and exceeds 32 bits. Part 0
  // survives the reading because the session's range is not applied here. In the second case
  // generation 3 differs from the recorded 2, so both held parts are discarded.
  const std::vector<Case> cases = {
      {R"({"generation":3,"parts":{"1":{},"2":{},"x":1}})", 3, {3, {1, 2}, 3}},
      {R"({"generation":3,"parts":{"1":{},"2":{}}})", 2, {3, {}, 3}},
      {R"({"parts":{"+4":null,"-1":{},"4294967296":{},"0":{}}})", 5, {5, {0, 4}, 3}},
      {R"({"generation":-1,"parts":{"2":{}},"concurrency":0})", 6, {6, {2}, 0}},
      {R"({"generation":4294967299,"parts":{"1":{}},"concurrency":8})", 3, {3, {1}, 8}},
      {R"({"generation":"3","parts":[1,2],"concurrency":-2})", 1, {1, {}, 3}},
      {R"([1,2])", 1, {1, {}, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_upload_session(json::parse(c.answer).value(), c.recorded), c.state) << c.answer;
  }
  // Here the range is applied: of the odd numbers only 2 and 5 lie within 1 to 5. Part 2 gives
  // 1000 bytes and part 5 the last 500 of 4500, and the parts still to send come out in ascending
  // order.
  const record::RecordedUpload upload{"u", 1000, 5, 0};
  const std::set<std::uint32_t> odd = {0, 2, 5, 6, 70000};
  EXPECT_EQ(uploaded_bytes(upload, 4500, odd), 1000u + 500u);
  EXPECT_EQ(remaining_parts(upload, odd), (std::deque<std::uint32_t>{1, 3, 4}));
}

class UploadStepTest : public UploadFixture {
 protected:
  // The step over a pack of `parts` parts of 100 bytes; the generations it saved.
  // `upload` follows the record's session.
  utils::Result<void, std::string> upload_all(record::RecordedUpload& upload,
                                              std::vector<std::uint32_t>* saved = nullptr,
                                              std::optional<std::string> save_error = std::nullopt) {
    UploadJob upload_job = job();
    record::JobRecord record = job_record(upload);
    // A lambda coroutine reads its captures through the closure object, so the SaveRecord has to
    // stay alive until the awaitable it returned has finished. The vector behind `saved` belongs
    // to the caller and must outlive the run too.
    SaveRecord save = [saved, save_error](
                          const record::JobRecord& kept) -> boost::asio::awaitable<utils::Result<void, std::string>> {
      // The generation is noted before the failure is returned, so a refused save still shows up
      // in `saved`.
      if (saved != nullptr) saved->push_back(kept.upload->generation);
      if (save_error) co_return utils::fail(*save_error);
      co_return utils::ok;
    };
    auto done = run(upload_pack(upload_job, record, std::move(save)));
    // The step changes the record, not the caller's session, so the result is copied back after
    // success and failure alike. This relies on the record still having its session when the step
    // ends.
    upload = *record.upload;
    return done;
  }
  std::vector<std::uint32_t> put_parts() const {
    std::vector<std::uint32_t> parts;
    // A put without a partNumber, or with one that is no number, throws here and fails the test.
    for (const auto& put : store_puts()) parts.push_back(static_cast<std::uint32_t>(std::stoul(test::http::query_pairs(put.target).at("partNumber"))));
    // Parts may be in flight together, so their order of arrival is not fixed. Sorting makes the
    // list comparable, and duplicates stay in, so a part sent twice would break the comparison.
    std::sort(parts.begin(), parts.end());
    return parts;
  }
};

TEST_F(UploadStepTest, OnlyTheMissingPartsGoOutAndANewGenerationIsKeptFirst) {
  write_pack(test::http::pattern_bytes(450));
  struct Case {
    const char* name;
    std::string answer;
    std::uint32_t recorded;
    std::vector<std::uint32_t> sent;
    std::vector<std::uint32_t> saved;
  };
  // The pack of 450 bytes makes five parts of 100, the last with 50. In the third case 0 and 9 are
  // ignored and "+2" counts as part 2, leaving 1, 3, 4 and 5. A save is expected only where the
  // answer's generation differs from the recorded one.
  const std::vector<Case> cases = {
      {"same generation", R"({"generation":3,"parts":{"1":{},"2":{},"x":1}})", 3, {3, 4, 5}, {}},
      {"new generation", R"({"generation":3,"parts":{"1":{},"2":{}}})", 2, {1, 2, 3, 4, 5}, {3}},
      {"numbers outside the session", R"({"generation":3,"parts":{"0":{},"9":{},"+2":{}}})", 3, {1, 3, 4, 5}, {}},
      {"everything held", R"({"generation":3,"parts":{"1":{},"2":{},"3":{},"4":{},"5":{}}})", 3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectations compare complete lists of requests, so nothing from the case before may be
    // left over.
    reset_services();
    script("session", [&](const RecordedRequest&, int) { return std::optional<Reply>(test::http::json_reply(c.answer)); });
    std::vector<std::size_t> puts_when_saved;
    record::RecordedUpload upload = session(100, 5, c.recorded);
    std::vector<std::uint32_t> saved;
    const auto done = upload_all(upload, &saved);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(put_parts(), c.sent);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(upload.generation, 3u);
    // Signing has to use the generation from the answer, also when the record came in with 2.
    for (const auto& sign : channel_requests("sign")) EXPECT_EQ(json::parse(sign.body)->find("generation")->as_u64(), 3u);
    EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Completed);
    // The session is asked even when every part is already held; at(0) throws if no such request
    // was made.
    EXPECT_EQ(channel_requests("session").at(0).method, "GET");
  }
}

TEST_F(UploadStepTest, TheProgressStartsFromThePartsAlreadyHeld) {
  write_pack(test::http::pattern_bytes(450));
  script("session", [](const RecordedRequest&, int) {
    return std::optional<Reply>(test::http::json_reply(R"({"generation":3,"parts":{"1":{},"5":{}}})"));
  });
  record::RecordedUpload upload = session(100, 5);
  // Parts 1 and 5 count as held only when the recorded generation matches the 3 in the answer.
  // Part 5 covers bytes 400 to 449, so the start is 100 + 50.
  ASSERT_TRUE(upload_all(upload));
  const auto updates = host_->lines_of("task:progress-update");
  // Started, then the pass's first tick with the 150 bytes of parts 1 and 5.
  ASSERT_GE(updates.size(), 2u);
  EXPECT_NE(updates[0].find("\"Started\""), std::string::npos) << updates[0];
  EXPECT_NE(updates[1].find("\"current\":150"), std::string::npos) << updates[1];
}

TEST_F(UploadStepTest, ASessionThatIsGoneOrCannotDescribeThePackFailsTheTask) {
  write_pack(test::http::pattern_bytes(450));
  struct Case {
    const char* name;
    record::RecordedUpload upload;
    std::optional<Reply> answer;
    std::string error;
    std::size_t asked;
  };
  // `asked` separates the two kinds of failure: 1 when the server's answer ends the step, 0 when
  // the record's own numbers do. For 450 bytes, 4 parts of 100 hold only 400, and 5 parts of 90
  // already hold everything, so a sixth would be empty. A refusal passes on the text in "detail".
  const std::vector<Case> cases = {
      {"404", session(100, 5), test::http::status_reply(404), kGone, 1},
      {"410", session(100, 5), test::http::status_reply(410), kGone, 1},
      {"refused", session(100, 5), test::http::json_reply(R"({"detail":"not yours"})", 403), "not yours", 1},
      {"unreadable", session(100, 5), test::http::json_reply("{\"generation\":"), "", 1},
      {"too few parts", session(100, 4), std::nullopt, kGone, 0},
      {"an empty last part", session(90, 6), std::nullopt, kGone, 0},
      {"no parts", session(100, 0), std::nullopt, kGone, 0},
      {"an id that names no session", record::RecordedUpload{"..", 100, 5, 3}, std::nullopt, kGone, 0},
      // One part holds the whole pack, so only the bound stops it; nothing is read or asked.
      {"parts above the bound", session(kMostUploadPartSize + 1, 1), std::nullopt, std::string(kUploadPartTooLarge), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    if (c.answer) script("session", [&](const RecordedRequest&, int) { return c.answer; });
    record::RecordedUpload upload = c.upload;
    const auto done = upload_all(upload);
    ASSERT_FALSE(done);
    // An empty expected error means that the step must fail but its wording is left open, as for
    // the unreadable answer.
    if (!c.error.empty()) {
      EXPECT_EQ(done.error(), c.error);
    }
    EXPECT_EQ(channel_requests("session").size(), c.asked);
    EXPECT_TRUE(store_puts().empty());
    const tasks::PDesc task = upload_task();
    EXPECT_EQ(task.status, tasks::PTaskStatus::Failed);
  }
}

TEST_F(UploadStepTest, ARecordWithoutASessionHasNothingToUploadAndOneWithoutAPackFails) {
  write_pack(test::http::pattern_bytes(450));
  UploadJob upload_job = job();
  record::JobRecord nothing_to_send = job_record();
  // A record without a session counts as success. An empty SaveRecord is enough because neither
  // run in this test gets as far as saving.
  ASSERT_TRUE(run(upload_pack(upload_job, nothing_to_send, SaveRecord{})));
  EXPECT_TRUE(channel_requests("session").empty());
  // This has to be checked before the second run, which uses the same job and turns its task to
  // Failed.
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Waiting);

  record::JobRecord no_pack = job_record(session(100, 5));
  // The session itself is valid for the pack, so the missing pack alone causes the failure, and it
  // is noticed before the session is asked.
  no_pack.pack.reset();
  const auto done = run(upload_pack(upload_job, no_pack, SaveRecord{}));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), kNoPack);
  EXPECT_TRUE(channel_requests("session").empty());
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Failed);
}

TEST_F(UploadStepTest, ElevenRestartsInOneRunFailTheUpload) {
  write_pack(test::http::pattern_bytes(100));
  // Ten restarts are the most that still succeed and eleven the fewest that fail, so the two runs
  // pin the limit from both sides.
  for (int restarts : {10, 11}) {
    SCOPED_TRACE(restarts);
    reset_services();
    // The session never names a generation, so the recorded one stands; each report says the
    // session was restarted under the next one.
    script("session", [](const RecordedRequest&, int) { return std::optional<Reply>(test::http::json_reply("{}")); });
    // Reports are numbered from 1, so exactly the first `restarts` of them get the 409, and later
    // ones get no scripted reply. With a single part, each pass is restarted by one report.
    script("report", [restarts](const RecordedRequest&, int n) -> std::optional<Reply> {
      if (n > restarts) return std::nullopt;
      return test::http::json_reply(R"({"detail":{"code":"UPLOAD_RESTARTED"}})", 409);
    });
    record::RecordedUpload upload = session(100, 1, 3);
    std::vector<std::uint32_t> saved;
    const auto done = upload_all(upload, &saved);
    std::vector<std::uint32_t> expected;
    // Starting from 3, ten restarts save generations 4 to 13. The eleventh fails before its
    // generation is kept, so the list is the same in both runs.
    for (std::uint32_t g = 4; g < 4u + std::min(restarts, 10); ++g) expected.push_back(g);
    EXPECT_EQ(saved, expected);
    if (restarts == 10) {
      ASSERT_TRUE(done) << done.error();
      // The session is asked once at the start and once more after each of the ten restarts.
      EXPECT_EQ(channel_requests("session").size(), 11u);
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), code_text(InstanceError::ModpackUploadRestarted));
      EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Failed);
    }
  }
}

TEST_F(UploadStepTest, AGenerationThatCannotBeKeptEndsTheUploadBeforeAnyPart) {
  write_pack(test::http::pattern_bytes(450));
  script("session", [](const RecordedRequest&, int) {
    // Generation 4 differs from the recorded 3, which is what makes the step save at all; with
    // equal generations the failing save would not be called.
    return std::optional<Reply>(test::http::json_reply(R"({"generation":4,"parts":{}})"));
  });
  record::RecordedUpload upload = session(100, 5, 3);
  const auto done = upload_all(upload, nullptr, std::string("DISK_FULL:{}"));
  ASSERT_FALSE(done);
  // The save's error comes through unchanged.
  EXPECT_EQ(done.error(), "DISK_FULL:{}");
  EXPECT_TRUE(store_puts().empty());
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Failed);
}

TEST_F(UploadStepTest, TheSessionsConcurrencyDecidesThePartsInFlight) {
  write_pack(test::http::pattern_bytes(800));
  // A missing concurrency gives 3. A 0 is raised to 1 by the step, since the reading keeps it as 0
  // and no part could go out with it.
  for (const auto& [answer, expected] : std::vector<std::pair<std::string, std::size_t>>{
           {R"({"generation":3})", 3}, {R"({"generation":3,"concurrency":0})", 1}, {R"({"generation":3,"concurrency":5})", 5}}) {
    SCOPED_TRACE(answer);
    reset_services();
    gather_store(expected, 8);
    // The delay keeps parts in flight long enough to overlap; with instant replies the peak could
    // stay below the limit.
    slow_store(std::chrono::milliseconds(50));
    script("session", [&](const RecordedRequest&, int) { return std::optional<Reply>(test::http::json_reply(answer)); });
    // Eight parts are more than the highest limit tried, 5, so the session's number and not the
    // size of the pack sets the peak.
    record::RecordedUpload upload = session(100, 8);
    ASSERT_TRUE(upload_all(upload));
    EXPECT_EQ(most_parts_at_once(), expected);
  }
}

}  // namespace upload_step_test
}  // namespace olvex::instance::modpack_publish::job::testing
