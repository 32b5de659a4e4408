// The publish job's calls to the channel service against a TLS fake: their methods, paths (the
// upload id percent-encoded) and bodies; and the version status check as one table of answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_publish/job/channel_requests.hpp"
#include "instance/modpack_publish/publish_access_fake.hpp"
#include "instance/modpack_update/channel_fakes.hpp"

namespace olvex::instance::modpack_publish::job {
namespace channel_requests_test {

using test::http::json_reply;
using test::http::Reply;
using test::http::status_reply;

// The parent fixture supplies the `community` server that records requests and the `run` helper
// that drives a call to its end.
class ChannelRequestsTest : public modpack_update::testing::ChannelFakesTest {
 protected:
  // Built anew for each call. Its access puts the bearer token on the requests, which the first
  // test checks on all it recorded.
  ChannelRoad road() { return ChannelRoad{handle(), modpack_publish::testing::bearer_access(), client(true)}; }
};

// The calls run one after another and the server's record keeps their order, so the indexes
// further down are the order of the calls here. Inserting a call shifts them.
TEST_F(ChannelRequestsTest, TheSixCallsTheirPathsAndBodies) {
  community.route("*", json_reply("{}"));
  EXPECT_TRUE(run(request_version_status(road(), 42)));
  // The id holds three characters with a meaning in a URL. They must arrive as `%2F`, `%20` and
  // `%3F`; sent raw, the slash would add a path segment and the question mark would start a query.
  EXPECT_TRUE(run(request_upload_session(road(), "up/1 ?")));
  // A negative id is written into the path as it is, sign included.
  EXPECT_TRUE(run(request_commit(road(), -3)));
  // The parts are passed as 3, 1, 2 and must leave in ascending order, as the body check below
  // shows.
  EXPECT_TRUE(run(request_sign_parts(road(), "up-1", 4, {3, 1, 2})));
  // The quotes belong to the etag itself. They have to survive into the JSON body, where they
  // appear escaped, and not be stripped.
  EXPECT_TRUE(run(request_report_part(road(), "up-1", 7, 4, "\"etag\"", 1024)));
  EXPECT_TRUE(run(request_probe(road(), "up-1", 5)));
  // An upload id that cannot be one path segment is never sent.
  for (const std::string bad : {"", ".", ".."}) {
    // Percent-encoding does not help with these: dots need no encoding and an empty id stays
    // empty, so the path would lose or change a segment. They have to be refused before a request
    // is built.
    auto refused = run(request_upload_session(road(), bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  }
  struct Seen {
    std::string line;
    std::string body;
  };
  std::vector<Seen> seen;
  for (const auto& request : community.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer test-token");
    seen.push_back({request.method + " " + request.target, request.body});
  }
  // Six calls were sent and three refused, so a seventh entry would mean a refused id reached the
  // server. The `ASSERT` also guards the indexing that follows.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].line, "GET /api/modpacks/versions/42/status");
  EXPECT_EQ(seen[1].line, "GET /api/modpacks/uploads/up%2F1%20%3F");
  EXPECT_EQ(seen[2].line, "POST /api/modpacks/versions/-3/commit");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[3].line, "POST /api/modpacks/uploads/up-1/parts/sign");
  EXPECT_EQ(seen[3].body, R"({"generation":4,"parts":[1,2,3]})");
  EXPECT_EQ(seen[4].line, "PUT /api/modpacks/uploads/up-1/parts/7");
  EXPECT_EQ(seen[4].body, R"({"generation":4,"etag":"\"etag\"","size":1024})");
  EXPECT_EQ(seen[5].line, "POST /api/modpacks/uploads/up-1/probe");
  EXPECT_EQ(seen[5].body, R"({"generation":5})");
}

// `Rejected` is a definite no with a text to show, while `Unanswered` says nothing about the
// version. Mixing them up would either fail a job over a passing outage or keep asking about a
// version that is gone.
TEST_F(ChannelRequestsTest, TheStatusCheckAsOneTable) {
  using Kind = VersionStatusCheck::Kind;
  struct Case {
    Reply answer;
    Kind kind;
    std::string error;  // Rejected only
  };
  // A 404 gives the fixed text whatever its body says. Other refusals take their text from
  // `detail`, then from `detail.message`, and fall back to the status line if the body is not
  // JSON. The 4xx codes 408 and 429 count with the 5xx ones as no answer, and so does a 200 whose
  // body cannot be parsed.
  const std::vector<Case> cases = {
      {json_reply(R"({"status":"processing"})"), Kind::Answered, ""},
      {json_reply(R"({"detail":"gone anyway"})", 404), Kind::Rejected, std::string(kVersionGone)},
      {status_reply(404), Kind::Rejected, std::string(kVersionGone)},
      {json_reply(R"({"detail":"no rights"})", 403), Kind::Rejected, "no rights"},
      {json_reply(R"({"detail":{"code":"X","message":"bad version"}})", 400), Kind::Rejected, "bad version"},
      {json_reply("<html>", 409), Kind::Rejected, "HTTP 409 Conflict"},
      {status_reply(408), Kind::Unanswered, ""},
      {status_reply(429), Kind::Unanswered, ""},
      {status_reply(500), Kind::Unanswered, ""},
      {json_reply(R"({"detail":"busy"})", 503), Kind::Unanswered, ""},
      {status_reply(599), Kind::Unanswered, ""},
      {json_reply("not json"), Kind::Unanswered, ""},
  };
  // The version id is the only field set, and it has to match the 42 in the route below.
  record::JobRecord job;
  job.version_id = 42;
  for (const Case& c : cases) {
    // The same path is given a new answer in each round, so one record and one road serve the
    // whole table.
    community.route("/api/modpacks/versions/42/status", c.answer);
    const VersionStatusCheck check = run(check_version_status(road(), job));
    EXPECT_EQ(check.kind, c.kind) << c.answer.status << " " << c.answer.body;
    // Also holds for the other kinds, where the expected text is empty: an unanswered check must
    // not carry an error text.
    EXPECT_EQ(check.error, c.error) << c.answer.status << " " << c.answer.body;
    if (c.kind == Kind::Answered) {
      EXPECT_EQ(check.value, json::Value::object({{"status", "processing"}}));
    }
  }
  // No answer at all: the service is unreachable.
  community.stop();
  // With the server stopped the request gets no HTTP status at all. This comes last because the
  // table above needs the server running.
  EXPECT_EQ(run(check_version_status(road(), job)).kind, Kind::Unanswered);
}

}  // namespace channel_requests_test
}  // namespace olvex::instance::modpack_publish::job
