// The version's status, its commit and the wait for platform processing against the scripted
// channel service, in virtual time: which answers count as "try again", when a commit is sent
// again, and how the wait ends.

#include <gtest/gtest.h>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/job/version_steps.hpp"
#include "upload_fixture.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace version_steps_test {

using namespace std::chrono_literals;
using CheckKind = VersionStatusCheck::Kind;
using EndKind = ProcessingEnd::Kind;

// The error key is added only when a value is passed, so an empty string still sends an error
// field. The rows of the wait with no reason and with an empty reason differ in exactly this.
Reply status_answer(const std::string& status, std::optional<std::string> error = std::nullopt) {
  json::Value body = json::Value::object({{"status", status}});
  if (error) body.as_object().insert_or_assign("error", *error);
  return test::http::json_reply(json::to_compact_string(body));
}

class VersionStepsTest : public UploadFixture {
 protected:
  StepTime step_time() { return StepTime{&time_, &time_}; }
  // The status route answers these in turn, the last one from then on.
  void statuses(std::vector<Reply> replies) {
    // n counts requests from 1 and the index is min(n, size) - 1: with three replies, request 1
    // takes index 0 and request 5 takes index 2. The list must not be empty, because 0 - 1 wraps
    // to a huge index and at() throws.
    script("status", [replies = std::move(replies)](const RecordedRequest&, int n) {
      return std::optional<Reply>(replies.at(std::min<std::size_t>(static_cast<std::size_t>(n), replies.size()) - 1));
    });
  }
};

// A 404, 403 or 400 is a rejection with a text, while 503, 429, 408, an unparsable body and a lost
// answer are all Unanswered with an empty error. The text is kVersionGone for 404, else the
// service's detail, else the status line.
TEST_F(VersionStepsTest, OneStatusCheckFoldsEveryFailureIntoRejectedOrUnanswered) {
  struct Case {
    const char* name;
    Reply reply;
    CheckKind kind;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"processing", status_answer("processing"), CheckKind::Answered, ""},
      {"gone, whatever the body says", test::http::json_reply(R"({"detail":"x"})", 404), CheckKind::Rejected,
       std::string(kVersionGone)},
      {"forbidden", test::http::json_reply(R"({"detail":"not your project"})", 403), CheckKind::Rejected, "not your project"},
      {"refused without a message", test::http::status_reply(400), CheckKind::Rejected, "HTTP 400 Bad Request"},
      {"unavailable", test::http::status_reply(503), CheckKind::Unanswered, ""},
      {"too many", test::http::status_reply(429), CheckKind::Unanswered, ""},
      {"timeout", test::http::status_reply(408), CheckKind::Unanswered, ""},
      {"not json", test::http::json_reply("<html>"), CheckKind::Unanswered, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script("status", [&](const RecordedRequest&, int) { return std::optional<Reply>(c.reply); });
    const VersionStatusCheck check = run(check_version_status(road(), job_record()));
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.error, c.rejection);
    if (c.kind == CheckKind::Answered) {
      EXPECT_EQ(status_text(check.value), "processing");
    }
  }
  // No reset comes first: the last row's script is still set, but no request gets its answer back,
  // so this is a failed connection and not a status code.
  lose_answers([](const ServiceRequest&) { return true; });
  EXPECT_EQ(run(check_version_status(road(), job_record())).kind, CheckKind::Unanswered);
}

// Unlike the single check above, a failed read is an error whatever its cause, so 503 fails with
// the service's message. A JSON answer whose status is not a text still succeeds, with an empty
// string.
TEST_F(VersionStepsTest, TheInitialStatusIsReadStrictly) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"published", status_answer("published"), "published", ""},
      {"no status text", test::http::json_reply(R"({"status":3})"), "", ""},
      {"gone", test::http::status_reply(404), std::nullopt, std::string(kVersionGone)},
      {"unavailable", test::http::json_reply(R"({"detail":{"message":"maintenance"}})", 503), std::nullopt, "maintenance"},
      {"not json", test::http::json_reply("nope"), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script("status", [&](const RecordedRequest&, int) { return std::optional<Reply>(c.reply); });
    const auto read = run(read_initial_status(road(), job_record()));
    ASSERT_EQ(read.has_value(), c.status.has_value()) << (read ? *read : read.error());
    if (read) {
      EXPECT_EQ(*read, *c.status);
    } else if (!c.error.empty()) {
      EXPECT_EQ(read.error(), c.error);
    }
    EXPECT_EQ(channel_requests("status").size(), 1u) << "never retried";
  }
}

// A commit without a clear answer is followed by a four-second wait and a status check. If the
// version is still uploading or the check fails too, the commit goes out again, three times at
// most; if it is already processing, the commit counts as accepted. A 409, 410 or 400 ends it at
// once.
TEST_F(VersionStepsTest, CommitAttemptsAndWhenTheyStop) {
  const std::string stale(code_text(InstanceError::ModpackPublishStale));
  const std::string gone(code_text(InstanceError::ModpackUploadSessionGone));
  struct Case {
    const char* name;
    std::vector<Reply> commits;  // in turn, the last repeating
    std::vector<Reply> statuses;
    std::string error;  // empty: accepted
    std::size_t commits_sent;
    std::size_t status_checks;
    std::chrono::seconds waited;
  };
  // For 503, 503, 200 the path is commit, 4 s, check, commit, 4 s, check, commit: three commits,
  // two checks, 8 s. After a third failure nothing more is waited for or checked, and the error is
  // the commit's own 503, not the 500 of the checks.
  const std::vector<Case> cases = {
      {"stale", {test::http::json_reply(R"({"detail":{"code":"PARENT_MISMATCH","message":"moved on"}})", 409)},
       {status_answer("uploading")}, stale, 1, 0, 0s},
      {"503 twice then 200",
       {test::http::status_reply(503), test::http::status_reply(503), test::http::json_reply("{}")},
       {status_answer("uploading")}, "", 3, 2, 8s},
      {"gone", {test::http::status_reply(410)}, {status_answer("uploading")}, gone, 1, 0, 0s},
      {"refused", {test::http::json_reply(R"({"detail":"version is locked"})", 400)}, {status_answer("uploading")},
       "version is locked", 1, 0, 0s},
      {"unavailable three times", {test::http::status_reply(503)}, {test::http::status_reply(500)},
       "HTTP 503 Service Unavailable", 3, 2, 8s},
      {"accepted meanwhile", {test::http::status_reply(502)}, {status_answer("processing")}, "", 1, 1, 4s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script("commit", [&](const RecordedRequest&, int n) {
      return std::optional<Reply>(c.commits.at(std::min<std::size_t>(static_cast<std::size_t>(n), c.commits.size()) - 1));
    });
    statuses(c.statuses);
    // Read after the reset, so that the difference below holds this row's waiting alone.
    const auto before = waited();
    const auto committed = run(commit_version(road(), job_record(), step_time()));
    EXPECT_EQ(committed ? std::string() : committed.error(), c.error);
    EXPECT_EQ(channel_requests("commit").size(), c.commits_sent);
    EXPECT_EQ(channel_requests("status").size(), c.status_checks);
    EXPECT_EQ(waited() - before, c.waited);
    for (const auto& commit : channel_requests("commit")) EXPECT_EQ(commit.method, "POST");
  }
}

// A lost answer leaves open whether the commit arrived, so the status decides. Published proves
// that it did, and one commit is enough.
TEST_F(VersionStepsTest, ACommitWhoseAnswerWasLostIsNotSentAgain) {
  lose_answers([](const ServiceRequest& call) { return call.path.ends_with("/commit"); });
  statuses({status_answer("published")});
  const auto committed = run(commit_version(road(), job_record(), step_time()));
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(channel_requests("commit").size(), 1u);
  EXPECT_EQ(channel_requests("status").size(), 1u);

  reset_services();
  // No status is scripted this time, so nothing confirms the commit. It goes out three times and
  // the connection failure itself becomes the error.
  lose_answers([](const ServiceRequest& call) { return call.path.ends_with("/commit"); });
  const auto never = run(commit_version(road(), job_record(), step_time()));
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error(), "NETWORK_ERROR");
  EXPECT_EQ(channel_requests("commit").size(), 3u);
}

// A failed status, a return to uploading and a 404 all end the wait as Failed. A failed status
// without an error, or uploading with an empty one, gets a fixed text for its case.
TEST_F(VersionStepsTest, TheWaitEndsWithThePlatformsVerdict) {
  struct Case {
    const char* name;
    std::vector<Reply> statuses;
    EndKind kind;
    std::string reason;
    std::size_t checks;
  };
  const std::vector<Case> cases = {
      {"published", {status_answer("processing"), status_answer("processing"), status_answer("published")},
       EndKind::Published, "", 3},
      {"failed without a reason", {status_answer("processing"), status_answer("failed")}, EndKind::Failed,
       std::string(kProcessingFailed), 2},
      {"failed with one", {status_answer("failed", "missing objects")}, EndKind::Failed, "missing objects", 1},
      {"back to uploading with an empty reason", {status_answer("uploading", "")}, EndKind::Failed,
       std::string(kUploadSessionLapsed), 1},
      {"gone", {test::http::status_reply(404)}, EndKind::Failed, std::string(kVersionGone), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    statuses(c.statuses);
    const auto before = waited();
    const ProcessingEnd end = run(watch_platform_processing(road(), job_record(), {}, step_time()));
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.reason, c.reason);
    EXPECT_EQ(channel_requests("status").size(), c.checks);
    // The first check has no wait before it, so k checks have k - 1 gaps of 2 s: three checks take
    // 4 s. The count is unsigned, so a row must expect at least one check.
    EXPECT_EQ(waited() - before, std::chrono::seconds(2 * (c.checks - 1)));
    if (c.kind == EndKind::Published) {
      EXPECT_EQ(status_text(end.answer), "published");
    }
  }
}

TEST_F(VersionStepsTest, ThirtyMissedChecksInARowGiveUpAndOneAnswerResetsTheCount) {
  statuses({test::http::status_reply(503)});
  ProcessingEnd end = run(watch_platform_processing(road(), job_record(), {}, step_time()));
  EXPECT_EQ(end.kind, EndKind::GaveUp);
  EXPECT_EQ(end.reason, kProcessingUnconfirmed);
  EXPECT_EQ(channel_requests("status").size(), 30u);
  EXPECT_EQ(waited(), 58s);

  reset_services();
  // 29 misses stop one short of the limit, the processing answer clears the count, and the
  // repeating 429 supplies 30 new misses: 29 + 1 + 30 = 60 checks, with 59 gaps of 2 s making 118
  // s. Without the reset the watch would end at check 31.
  std::vector<Reply> answers(29, test::http::status_reply(502));
  answers.push_back(status_answer("processing"));
  answers.push_back(test::http::status_reply(429));
  statuses(answers);
  const auto before = waited();
  end = run(watch_platform_processing(road(), job_record(), {}, step_time()));
  EXPECT_EQ(end.kind, EndKind::GaveUp);
  EXPECT_EQ(channel_requests("status").size(), 60u);
  EXPECT_EQ(waited() - before, 118s);
}

TEST_F(VersionStepsTest, NoStatusIsAskedWhileTheCardIsStopped) {
  statuses({status_answer("published")});
  int looks = 0;
  std::vector<std::size_t> asked_while_stopped;
  auto stopped = [&] {
    const bool is_stopped = ++looks <= 3;
    // Records how many checks had gone out at each stopped look. Three zeros mean that the stop is
    // looked at before the first request.
    if (is_stopped) asked_while_stopped.push_back(channel_requests("status").size());
    return is_stopped;
  };
  const ProcessingEnd end = run(watch_platform_processing(road(), job_record(), stopped, step_time()));
  EXPECT_EQ(end.kind, EndKind::Published);
  EXPECT_EQ(asked_while_stopped, (std::vector<std::size_t>{0, 0, 0}));
  // Each of the three stopped looks costs one second, and the first check after them is already
  // published, so no two-second gap is added.
  EXPECT_EQ(waited(), 3s);
}

}  // namespace version_steps_test
}  // namespace olvex::instance::modpack_publish::job::testing
