// One upload pass against the scripted channel service and a TLS object store: parts arrive
// whole and are reported with their MD5, signatures come in batches, ETags are judged, store
// refusals become their texts, clock skew is signed again, a run of 5xx probes the cloud drive,
// and restarts and failures end the pass. Waits run in virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <thread>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_publish/job/upload_step.hpp"
#include "support/http/query_pairs.hpp"
#include "upload_fixture.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace upload_pass_test {

using namespace std::chrono_literals;
using Kind = PartOutcome::Kind;

// Part numbers start at 1, so a count of 3 gives 1, 2, 3 and a count of 0 an empty queue.
std::deque<std::uint32_t> parts_upto(std::uint32_t count) {
  std::deque<std::uint32_t> parts;
  for (std::uint32_t n = 1; n <= count; ++n) parts.push_back(n);
  return parts;
}

// A body that is not JSON or has no "parts" gives an empty list, so this can also be run over
// requests of other routes, such as reports.
std::vector<std::uint64_t> signed_parts(const RecordedRequest& sign) {
  std::vector<std::uint64_t> out;
  auto body = json::parse(sign.body);
  if (!body || !body->find("parts")) return out;
  for (const auto& part : body->find("parts")->as_array()) out.push_back(part.as_u64());
  return out;
}

Reply xml_refusal(int status, const std::string& code) {
  return test::http::status_reply(status, {},
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                                      "</Code><Message>refused</Message></Error>");
}

// Works for ASCII only, where the high byte of each UTF-16 unit is zero: 'E' becomes 45 00 in
// little-endian order and 00 45 in big-endian order. No byte-order mark is added; the caller puts
// one in front where the case needs it.
std::string utf16(const std::string& ascii, bool little_endian) {
  std::string out;
  for (char c : ascii) {
    if (little_endian) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

class UploadPassTest : public UploadFixture {};

TEST_F(UploadPassTest, EveryPartArrivesWholeAndIsReportedWithItsDigest) {
  struct Layout {
    std::uint64_t size;
    std::uint64_t part_size;
    std::uint32_t parts;
  };
  // Six full parts and a tail of 17 bytes, a size that divides evenly, a pack smaller than one
  // part, and a pack of exactly one part. The even sizes would show an empty extra part at the
  // end.
  for (const Layout& layout : {Layout{6017, 1000, 7}, Layout{3000, 1000, 3}, Layout{777, 1000, 1}, Layout{1000, 1000, 1}}) {
    SCOPED_TRACE(layout.size);
    reset_services();
    write_pack(test::http::pattern_bytes(layout.size, static_cast<unsigned>(layout.parts)));
    UploadJob upload_job = job();
    const record::RecordedUpload upload = session(layout.part_size, layout.parts);
    const PartOutcome outcome = pass(upload_job, upload, parts_upto(layout.parts));
    ASSERT_EQ(outcome.kind, Kind::Done) << outcome.error;

    // Compared inside EXPECT_TRUE so that a failure does not print the whole pack.
    EXPECT_TRUE(stored_pack() == pack_);
    const auto reports_seen = reports();
    ASSERT_EQ(reports_seen.size(), layout.parts);
    std::map<std::string, json::Value> by_part;
    // Parts run three at a time, so reports may come in another order than the parts. Keying them
    // by path, with the count checked above, shows that each part was reported exactly once.
    for (const auto& request : channel_requests("report")) by_part[request.path] = json::parse(request.body).value();
    for (std::uint32_t n = 1; n <= layout.parts; ++n) {
      // For part 7 of the 6017-byte pack the offset is 6 * 1000 = 6000 and the length min(1000,
      // 17) = 17; the same bytes give the expected digest and size.
      const std::uint64_t offset = (n - 1) * layout.part_size;
      const std::string bytes = pack_.substr(offset, std::min(layout.part_size, layout.size - offset));
      const json::Value& report = by_part.at(std::string("/uploads/") + kUploadId + "/parts/" + std::to_string(n));
      EXPECT_EQ(report.find("etag")->as_string(), md5_of(bytes));
      EXPECT_EQ(report.find("size")->as_u64(), bytes.size());
      EXPECT_EQ(report.find("generation")->as_u64(), 3u);
    }
    for (const auto& put : store_puts()) {
      EXPECT_EQ(put.method, "PUT");
      EXPECT_FALSE(put.header("Authorization")) << "the member's token never goes to the store";
      EXPECT_FALSE(put.header("Content-Type"));
      // The fixture signs each part with its own number in this header. A match with the address
      // shows that a part uses the headers signed for it and not those of another part in its
      // batch.
      EXPECT_EQ(put.header("x-amz-meta-part"), test::http::query_pairs(put.target).at("partNumber"));
      EXPECT_EQ(put.header("Content-Length"), std::to_string(put.body.size()));
    }
    // Each part is signed once: the first part ready signs every part from its own on, up to
    // eight, and the parts before it (read more slowly) sign theirs.
    std::vector<std::uint64_t> signed_once;
    for (const auto& sign : channel_requests("sign")) {
      for (std::uint64_t n : signed_parts(sign)) signed_once.push_back(n);
    }
    std::sort(signed_once.begin(), signed_once.end());
    std::vector<std::uint64_t> every(layout.parts);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(signed_once, every);
    const tasks::PDesc task = upload_task();
    // pass() only marks the task started, so its completion comes from the pass itself.
    EXPECT_EQ(task.status, tasks::PTaskStatus::Completed);
    EXPECT_EQ(task.current, task.total);
    // Virtual time moves only when the code waits, so zero means no part was retried after a
    // delay.
    EXPECT_EQ(waited(), 0s);
  }
}

TEST_F(UploadPassTest, SignaturesComeInBatchesOfEightFromThePartThatAsks) {
  write_pack(test::http::pattern_bytes(20 * 100));
  UploadJob upload_job = job();
  // One part at a time, so that the parts sign in order.
  ASSERT_EQ(pass(upload_job, session(100, 20), parts_upto(20), 1).kind, Kind::Done);
  const auto signs = channel_requests("sign");
  ASSERT_EQ(signs.size(), 3u);
  EXPECT_EQ(signed_parts(signs[0]), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(signed_parts(signs[1]), (std::vector<std::uint64_t>{9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(signed_parts(signs[2]), (std::vector<std::uint64_t>{17, 18, 19, 20}));
  EXPECT_EQ(json::parse(signs[0].body)->find("generation")->as_u64(), 3u);
}

TEST_F(UploadPassTest, EtagsAreJudgedAgainstTheDigest) {
  write_pack(test::http::pattern_bytes(1500));
  const std::string digest = md5_of(pack_);
  std::string capitals = digest;
  // The cast matters because toupper is undefined for a negative char.
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> etags;  // per attempt; none: no ETag header
    std::string error;                              // empty: Done
    std::size_t puts;
  };
  const std::string verify_failed(code_text(InstanceError::ModpackUploadVerifyFailed));
  // Quotes and letter case do not matter, but a weak tag, a missing one and one with bytes outside
  // ASCII count as mismatches even where they contain the right digest. Two mismatches end the
  // part; one followed by a match does not.
  const std::vector<Case> cases = {
      {"quoted", {"\"" + digest + "\""}, "", 1},
      {"capitals", {"\"" + capitals + "\""}, "", 1},
      {"bare", {digest}, "", 1},
      {"weak", {"W/\"" + digest + "\"", "W/\"" + digest + "\""}, verify_failed, 2},
      {"missing", {std::nullopt, std::nullopt}, verify_failed, 2},
      {"not ascii", {"\"" + digest + "\xC3\xA9\"", "\"" + digest + "\xC3\xA9\""}, verify_failed, 2},
      {"wrong once", {"\"00000000000000000000000000000000\"", "\"" + digest + "\""}, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script_store([&](std::uint32_t, int n, const RecordedRequest&) -> std::optional<Reply> {
      Reply reply;
      // The list has one entry per expected attempt, and at() throws on an attempt beyond it. Each
      // reply is the script's own, so nothing is stored and the test judges by counts and outcome.
      const auto& etag = c.etags.at(static_cast<std::size_t>(n - 1));
      if (etag) reply.header("ETag", *etag);
      return reply;
    });
    UploadJob upload_job = job();
    // The virtual clock runs on from row to row, so each row measures its own difference.
    const auto before = waited();
    const PartOutcome outcome = pass(upload_job, session(4096, 1), {1});
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.kind, c.error.empty() ? Kind::Done : Kind::Failed);
    EXPECT_EQ(store_puts().size(), c.puts);
    // A mismatch forgets the signature: the part is signed again before it is sent again.
    EXPECT_EQ(channel_requests("sign").size(), c.puts);
    // A part is reported only after its ETag has matched, so a failed row leaves the channel
    // without a report.
    EXPECT_EQ(channel_requests("report").size(), c.error.empty() ? 1u : 0u);
    // The second attempt comes after the first step of the retry waits, 2 seconds; a part accepted
    // at once waits for nothing.
    EXPECT_EQ(waited() - before, c.puts == 2 ? 2s : 0s);
  }
}

TEST_F(UploadPassTest, StoreRefusalsEndThePartWithTheirXmlCode) {
  write_pack(test::http::pattern_bytes(300));
  // Longer than the 64 characters that the error text keeps of a code, so the last case loses its
  // final six.
  const std::string long_code(70, 'C');
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // The content type names no charset here, so the byte-order mark FF FE is the only sign of the
  // encoding.
  Reply utf16_le = test::http::status_reply(404, {}, "\xFF\xFE" + utf16("<Error><Code>NoSuchUpload</Code></Error>", true));
  utf16_le.header("Content-Type", "application/xml");
  // The opposite case: no byte-order mark, and the charset in the content type alone tells that
  // the high byte comes first.
  Reply utf16_be = test::http::status_reply(400, {}, utf16("<Error><Code>EntityTooSmall</Code></Error>", false));
  utf16_be.header("Content-Type", "application/xml; charset=utf-16be");
  // The error is the status line followed by the text of the Code element. A missing or unclosed
  // Code gives UNKNOWN instead of a fragment such as "Access".
  const std::vector<Case> cases = {
      {"signature", xml_refusal(403, "SignatureDoesNotMatch"), "HTTP 403 Forbidden: SignatureDoesNotMatch"},
      {"no code", test::http::status_reply(403, {}, "<Error><Message>no</Message></Error>"), "HTTP 403 Forbidden: UNKNOWN"},
      {"code never closed", test::http::status_reply(403, {}, "<Error><Code>Access"), "HTTP 403 Forbidden: UNKNOWN"},
      {"utf-16 with a byte-order mark", utf16_le, "HTTP 404 Not Found: NoSuchUpload"},
      {"utf-16 by its charset", utf16_be, "HTTP 400 Bad Request: EntityTooSmall"},
      {"long code", xml_refusal(403, long_code), "HTTP 403 Forbidden: " + long_code.substr(0, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script_store([&](std::uint32_t, int, const RecordedRequest&) { return std::optional<Reply>(c.reply); });
    UploadJob upload_job = job();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(store_puts().size(), 1u) << "refusals of this kind are not tried again";
    // The task is still in progress after a failed pass, so whoever runs the pass has to settle
    // the task's status from the outcome.
    EXPECT_EQ(upload_task().status, tasks::PTaskStatus::InProgress) << "the step, not the pass, marks the task";
  }
}

TEST_F(UploadPassTest, ClockSkewIsSignedAgainThreeTimesWithoutUsingAnAttempt) {
  write_pack(test::http::pattern_bytes(300));
  // With three skewed answers the fourth PUT is stored; with four the fourth PUT is refused too
  // and ends the part. Both rows therefore send and sign four times, and only the outcome differs.
  for (int skews : {3, 4}) {
    SCOPED_TRACE(skews);
    reset_services();
    script_store([&](std::uint32_t, int n, const RecordedRequest&) -> std::optional<Reply> {
      if (n <= skews) return xml_refusal(403, "RequestTimeTooSkewed");
      return std::nullopt;
    });
    UploadJob upload_job = job();
    const auto before = waited();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    if (skews == 3) {
      EXPECT_EQ(outcome.kind, Kind::Done) << outcome.error;
    } else {
      EXPECT_EQ(outcome.error, "HTTP 403 Forbidden: RequestTimeTooSkewed");
    }
    EXPECT_EQ(store_puts().size(), 4u);
    EXPECT_EQ(channel_requests("sign").size(), 4u);
    // No wait at all, which is what sets a renewed signature apart from a failed attempt: the
    // latter would add 2, 4 and 8 seconds.
    EXPECT_EQ(waited() - before, 0s);
  }
}

TEST_F(UploadPassTest, RunsOfServerErrorsProbeTheCloudDrive) {
  write_pack(test::http::pattern_bytes(300));
  const std::string unavailable(code_text(InstanceError::ModpackUploadCloudUnavailable));
  struct Case {
    const char* name;
    std::vector<int> statuses;  // of the store, per attempt; past the list: stored
    std::string error;
    std::size_t probes;
  };
  // Three 5xx in a row trigger a probe, which the fixture answers with "ok", and the fourth
  // attempt is stored. With 500, 429, 500 the run counts 1, 0, 1 and nothing is probed. With 500,
  // 500, 408, 503 it counts 2, 0, 1, so the four attempts are used up without a probe and the part
  // ends as unavailable.
  const std::vector<Case> cases = {
      {"three 500 then the probe finds the drive back", {500, 502, 500}, "", 1},
      {"a 429 in between resets the run", {500, 429, 500}, "", 0},
      {"four failures without a run of three", {500, 500, 408, 503}, unavailable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script_store([&](std::uint32_t, int n, const RecordedRequest&) -> std::optional<Reply> {
      // Attempts are numbered from 1 and the list from 0. Past the end of the list the default
      // answer stores the part.
      if (static_cast<std::size_t>(n) <= c.statuses.size()) return test::http::status_reply(c.statuses[n - 1]);
      return std::nullopt;
    });
    UploadJob upload_job = job();
    const auto before = waited();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(channel_requests("probe").size(), c.probes);
    EXPECT_EQ(store_puts().size(), 4u);
    EXPECT_EQ(channel_requests("sign").size(), 4u) << "a 5xx forgets the signature";
    // The same 14 seconds in each row: the waits before attempts two, three and four. A successful
    // probe adds none of its own.
    EXPECT_EQ(waited() - before, 2s + 4s + 8s);
  }
}

TEST_F(UploadPassTest, AProbeThatFindsTheDriveDownWaitsItsLadderAndRetryAfterCappedAtTenMinutes) {
  write_pack(test::http::pattern_bytes(300));
  // The third 500 completes the run that starts the probing; the fourth PUT gets the default
  // answer.
  script_store([](std::uint32_t, int n, const RecordedRequest&) -> std::optional<Reply> {
    if (n <= 3) return test::http::status_reply(500);
    return std::nullopt;
  });
  // Each probe is answered with 503, so the drive never reports back. The three headers try a
  // value above the cap, a number with a plus sign and an HTTP date; later probes get no header.
  script("probe", [](const RecordedRequest&, int n) -> std::optional<Reply> {
    Reply down = test::http::status_reply(503);
    if (n == 1) down.header("Retry-After", "900");
    if (n == 2) down.header("Retry-After", "+5");
    if (n == 3) down.header("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT");
    return down;
  });
  UploadJob upload_job = job();
  const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
  // Five probes have found the drive down, and the part still gets its fourth attempt, which
  // succeeds.
  EXPECT_EQ(outcome.kind, Kind::Done) << outcome.error;
  EXPECT_EQ(channel_requests("probe").size(), 5u);
  EXPECT_EQ(json::parse(channel_requests("probe")[0].body)->find("generation")->as_u64(), 3u);
  // 2 and 4 before the second and third attempts; 600 (900 asked), 120, 300 and 600 of the
  // probe; 8 before the fourth attempt.
  EXPECT_EQ(waited(), 2s + 4s + 600s + 120s + 300s + 600s + 8s);
}

TEST_F(UploadPassTest, AProbeEndsThePartWhenTheSessionRestartedOrTheServiceRefuses) {
  write_pack(test::http::pattern_bytes(300));
  struct Case {
    const char* name;
    Reply probe;
    Kind kind;
    std::uint32_t generation;
    std::string error;
  };
  // A restart without a generation gives 0. A 404 ends the part with the service's detail, unlike
  // the 503 of the test above, which is waited out. For an unreadable answer the row leaves the
  // text open, and the loop only asks that there is one.
  const std::vector<Case> cases = {
      {"restarted", test::http::json_reply(R"({"result":"restarted","generation":7})"), Kind::Restarted, 7, ""},
      {"restarted without a generation", test::http::json_reply(R"({"result":"restarted"})"), Kind::Restarted, 0, ""},
      {"refused", test::http::json_reply(R"({"detail":"no such upload"})", 404), Kind::Failed, 0, "no such upload"},
      {"unreadable", test::http::json_reply("{", 200), Kind::Failed, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    // Each PUT fails, so the run of three is complete after the third and the first probe decides
    // the outcome.
    script_store([](std::uint32_t, int, const RecordedRequest&) { return std::optional<Reply>(test::http::status_reply(500)); });
    script("probe", [&](const RecordedRequest&, int) { return std::optional<Reply>(c.probe); });
    UploadJob upload_job = job();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.generation, c.generation);
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error, c.error);
    }
    if (c.kind == Kind::Failed) {
      EXPECT_FALSE(outcome.error.empty());
    }
    EXPECT_EQ(store_puts().size(), 3u);
    EXPECT_EQ(channel_requests("probe").size(), 1u);
  }
}

TEST_F(UploadPassTest, SigningAnswersThatSignNothingUsableAreTriedFourTimes) {
  write_pack(test::http::pattern_bytes(300));
  const std::string https_part = R"({"requests":{"1":{"url":")" + store_url("/packs/job-1.zip?partNumber=1") + R"("}}})";
  struct Case {
    const char* name;
    Reply sign;
    std::string error;
  };
  // Answers that come with success but do not serve part 1 are failures like the 502, and the last
  // one's text becomes the outcome. An address that is not https counts as no signature, so the
  // part is never sent to it.
  const std::vector<Case> cases = {
      {"http address", test::http::json_reply(R"({"requests":{"1":{"url":"http://store.example/p?partNumber=1"}}})"),
       std::string(kPartNotSigned)},
      {"another part only", test::http::json_reply(R"({"requests":{"2":{"url":"https://store.example/p"}}})"),
       std::string(kPartNotSigned)},
      {"no url", test::http::json_reply(R"({"requests":{"1":{"method":"PUT"}}})"), std::string(kPartNotSigned)},
      {"requests not an object", test::http::json_reply(R"({"requests":[]})"), std::string(kUnreadableSignatures)},
      {"service error", test::http::json_reply(R"({"detail":{"message":"signing is down"}})", 502), "signing is down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script("sign", [&](const RecordedRequest&, int) { return std::optional<Reply>(c.sign); });
    UploadJob upload_job = job();
    const auto before = waited();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error, c.error);
    // A signing failure uses up an attempt of the part: four requests with waits of 2, 4 and 8
    // seconds between them, 14 in all, and no PUT.
    EXPECT_EQ(channel_requests("sign").size(), 4u);
    EXPECT_TRUE(store_puts().empty());
    EXPECT_EQ(waited() - before, 14s);
  }
}

TEST_F(UploadPassTest, SigningAndReportRefusalsThatEndThePassAtOnce) {
  write_pack(test::http::pattern_bytes(300));
  const std::string gone(code_text(InstanceError::ModpackUploadSessionGone));
  struct Case {
    const char* name;
    std::string route;
    Reply reply;
    Kind kind;
    std::uint32_t generation;
    std::string error;
  };
  // A 409 means a restart only with the code UPLOAD_RESTARTED; with another detail it is a plain
  // failure. The restart that names no generation yields 4, one above the session's 3, where a
  // probe's restart without one yields 0. A refusal without a body gets its text from the status.
  const std::vector<Case> cases = {
      {"sign restarted", "sign", test::http::json_reply(R"({"detail":{"code":"UPLOAD_RESTARTED","generation":9}})", 409),
       Kind::Restarted, 9, ""},
      {"sign conflict", "sign", test::http::json_reply(R"({"detail":"conflict"})", 409), Kind::Failed, 0, "conflict"},
      {"sign gone", "sign", test::http::status_reply(410), Kind::Failed, 0, gone},
      {"report restarted", "report", test::http::json_reply(R"({"detail":{"code":"UPLOAD_RESTARTED"}})", 409),
       Kind::Restarted, 4, ""},
      {"report gone", "report", test::http::status_reply(410), Kind::Failed, 0, gone},
      {"report refused", "report", test::http::json_reply(R"({"detail":"size mismatch"})", 422), Kind::Failed, 0,
       "size mismatch"},
      {"report down", "report", test::http::status_reply(503), Kind::Failed, 0, "HTTP 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    script(c.route, [&](const RecordedRequest&, int) { return std::optional<Reply>(c.reply); });
    UploadJob upload_job = job();
    const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.generation, c.generation);
    EXPECT_EQ(outcome.error, c.error);
    // Unlike the signing failures of the test above, which take four attempts, each of these ends
    // the pass on the first answer, including the 503 to a report.
    EXPECT_EQ(channel_requests(c.route).size(), 1u) << "neither is tried again";
  }
}

TEST_F(UploadPassTest, TheSignedMethodAndHeadersAreUsed) {
  write_pack(test::http::pattern_bytes(300));
  const std::string url = store_url("/packs/job-1.zip?partNumber=1&Signature=s");
  // A method that is unusable, not text or absent falls back to PUT.
  for (const auto& [method, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"("method":"POST",)", "POST"}, {R"("method":"no such method",)", "PUT"}, {R"("method":7,)", "PUT"}, {"", "PUT"}}) {
    SCOPED_TRACE(method);
    reset_services();
    script("sign", [&](const RecordedRequest&, int) {
      // The key is "+1" and not "1": the part number is read as a number, so the sign does not
      // keep part 1 from finding its signature. The header x-n has a number as its value and is
      // dropped.
      return std::optional<Reply>(test::http::json_reply(R"({"requests":{"+1":{)" + method + R"("url":")" + url +
                                                         R"(","headers":{"Content-Type":"application/zip","x-n":5}}}})"));
    });
    UploadJob upload_job = job();
    ASSERT_EQ(pass(upload_job, session(300, 1), {1}).kind, Kind::Done);
    const auto put = store_puts().at(0);
    EXPECT_EQ(put.method, expected);
    EXPECT_EQ(put.header("Content-Type"), "application/zip");
    EXPECT_FALSE(put.header("x-n")) << "only text values are headers";
  }
}

TEST_F(UploadPassTest, PartsInFlightFollowTheConcurrency) {
  // Twelve parts are enough only while the upper bound is at most twelve; with a larger bound the
  // pass could never have the expected number in flight.
  write_pack(test::http::pattern_bytes(12 * 100));
  struct Case {
    std::optional<std::uint64_t> starting;
    std::uint64_t session;
    std::size_t expected;
  };
  // Whatever a session or the command asks, no more than the bound are sent at once.
  for (const Case& c : {Case{std::nullopt, 2, 2}, Case{std::nullopt, 0, 1}, Case{4, 2, 4},
                        Case{std::nullopt, 1000, std::size_t{kMostUploadConcurrency}},
                        Case{64, 2, std::size_t{kMostUploadConcurrency}}}) {
    SCOPED_TRACE(c.expected);
    reset_services();
    // Each round waits until the expected number of parts is in flight; the short hold after
    // it is what lets a pass that sends one part too many show it.
    gather_store(c.expected, 12);
    slow_store(50ms);
    UploadJob upload_job = job();
    upload_job.starting_concurrency = c.starting;
    ASSERT_EQ(pass(upload_job, session(100, 12), parts_upto(12), c.session).kind, Kind::Done);
    // Equality checks both directions: fewer would mean unused places, more would mean the limit
    // was passed.
    EXPECT_EQ(most_parts_at_once(), c.expected);
    EXPECT_FALSE(upload_job.starting_concurrency) << "the starting concurrency serves one pass";
    EXPECT_TRUE(stored_pack() == pack_);
  }
}

// The bytes this process has read so far (files and sockets alike).
std::uint64_t bytes_read() {
  // Read from the Linux proc file system as pairs of name and value. Where the file cannot be
  // opened the loop ends at once and the result is 0, so the test below would wait out its
  // deadline and fail.
  std::ifstream io("/proc/self/io");
  for (std::string name; io >> name;) {
    std::uint64_t value = 0;
    io >> value;
    if (name == "rchar:") return value;
  }
  return 0;
}

TEST_F(UploadPassTest, TheNextPartIsReadWhileOneIsSent) {
  constexpr std::uint64_t kPart = 1 << 20;
  write_pack(test::http::pattern_bytes(3 * kPart));
  // Taken after the pack is written and before the pass starts, so that the difference counts the
  // reads of the pass.
  const std::uint64_t before = bytes_read();
  std::atomic<bool> read_while_sending{false};
  script_store([&](std::uint32_t part, int n, const RecordedRequest&) -> std::optional<Reply> {
    // One part at a time. When the first is at the store, this process has read it from the
    // pack and, as the store, from its socket: two parts. The second part's read, meanwhile,
    // makes three; the bound is only reached by a read that never comes.
    if (part != 1 || n != 1) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The bound is two and a half parts, 2621440 bytes: above the two parts that sending the first
    // one accounts for, and below the three that include the read ahead. Real time limits the
    // wait, so a missing read fails the check instead of hanging the store.
    while (bytes_read() - before < 5 * kPart / 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    // Measured again, because the loop may have ended by its deadline.
    read_while_sending = bytes_read() - before >= 5 * kPart / 2;
    return std::nullopt;
  });
  UploadJob upload_job = job();
  ASSERT_EQ(pass(upload_job, session(kPart, 3), parts_upto(3), 1).kind, Kind::Done);
  EXPECT_TRUE(read_while_sending);
  EXPECT_TRUE(stored_pack() == pack_);
  EXPECT_EQ(store_puts().size(), 3u) << "each part sent once";
}

TEST_F(UploadPassTest, TheNextBatchIsSignedWhileThePartBeforeItIsSent) {
  write_pack(test::http::pattern_bytes(12 * 100));
  std::atomic<bool> signed_while_sending{false};
  // The script holds part 8 at the store until the second signing request shows up. If the pass
  // asked only after part 8 was reported, the request could not come while the PUT is held, and
  // the flag would stay false after the 5 seconds.
  script_store([&](std::uint32_t part, int n, const RecordedRequest&) -> std::optional<Reply> {
    // One part at a time: part 8 is the last of the first batch, and part 9's batch is asked
    // for while it is at the store, not once a place has freed after its report.
    if (part != 8 || n != 1) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (channel_requests("sign").size() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(2ms);
    }
    signed_while_sending = channel_requests("sign").size() >= 2;
    return std::nullopt;
  });
  UploadJob upload_job = job();
  ASSERT_EQ(pass(upload_job, session(100, 12), parts_upto(12), 1).kind, Kind::Done);
  EXPECT_TRUE(signed_while_sending);
  const auto signs = channel_requests("sign");
  ASSERT_EQ(signs.size(), 2u) << "the same batches as when each part asks";
  EXPECT_EQ(signed_parts(signs[0]), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(signed_parts(signs[1]), (std::vector<std::uint64_t>{9, 10, 11, 12}));
  EXPECT_TRUE(stored_pack() == pack_);
  EXPECT_EQ(store_puts().size(), 12u) << "each part sent once";
}

TEST_F(UploadPassTest, ABatchSignedAheadThatIsRefusedLeavesThePartToSignOnItsOwn) {
  write_pack(test::http::pattern_bytes(20 * 100));
  // The batch of parts 9 to 16, asked for ahead, is refused once: part 9 signs it again on its
  // own without losing an attempt, and after the refusal no batch is asked for ahead (part 17
  // asks for its own once part 16 is reported).
  struct Case {
    const char* name;
    Reply refusal;
  };
  const std::vector<Case> cases = {
      {"service error", test::http::json_reply(R"({"detail":{"message":"signing is down"}})", 502)},
      {"nothing usable", test::http::json_reply(R"({"requests":{}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    // The script's n counts signing requests, not parts. With one part at a time the second
    // request is the batch asked for ahead, and only that one is refused.
    script("sign", [&](const RecordedRequest&, int n) { return n == 2 ? std::optional<Reply>(c.refusal) : std::nullopt; });
    UploadJob upload_job = job();
    const auto before = waited();
    ASSERT_EQ(pass(upload_job, session(100, 20), parts_upto(20), 1).kind, Kind::Done);
    // Part 9 did not pay for the refusal: a lost attempt would show here as a wait of 2 seconds.
    EXPECT_EQ(waited() - before, 0s);
    const auto signs = channel_requests("sign");
    ASSERT_EQ(signs.size(), 4u);
    const std::vector<std::vector<std::uint64_t>> batches = {
        {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {9, 10, 11, 12, 13, 14, 15, 16}, {17, 18, 19, 20}};
    for (std::size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(signed_parts(signs[i]), batches[i]);
    // The requests of all routes in one list, because the lists per route cannot tell whether a
    // signing request came before or after a report.
    const auto requests = channel_.requests();
    auto position = [&](auto matches) {
      // The index of the first match, or the size of the list when nothing matches. The batches
      // checked above make sure that the request for part 17 is there.
      return std::find_if(requests.begin(), requests.end(), matches) - requests.begin();
    };
    const auto last_sign = position([](const RecordedRequest& r) {
      const auto parts = signed_parts(r);
      return !parts.empty() && parts.front() == 17;
    });
    const auto report_16 = position([](const RecordedRequest& r) { return r.path.ends_with("/parts/16"); });
    // Part 17 is signed only after part 16 is reported, so one refusal has turned off signing
    // ahead for the rest of this pass.
    EXPECT_GT(last_sign, report_16);
    EXPECT_TRUE(stored_pack() == pack_);
  }
}

TEST_F(UploadPassTest, APassThatEndsDoesNotWaitForTheBatchItAskedForAhead) {
  write_pack(test::http::pattern_bytes(12 * 100));
  std::atomic<bool> pass_over{false};
  std::atomic<bool> held_past_the_end{false};
  std::atomic<bool> hold_done{false};
  // The batch of parts 9 to 12, asked for ahead while part 8 is sent, is held until the pass
  // has ended, which part 8's refusal ends.
  script("sign", [&](const RecordedRequest&, int n) -> std::optional<Reply> {
    // Only the second request, the batch asked for ahead, is held. If the pass waited for it,
    // pass_over would still be false at the deadline, and the check at the end would fail.
    if (n != 2) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!pass_over && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    held_past_the_end = pass_over.load();
    // Set after the result, so that the test thread, which waits for this flag, reads a finished
    // value.
    hold_done = true;
    return std::nullopt;
  });
  script_store([&](std::uint32_t part, int, const RecordedRequest&) -> std::optional<Reply> {
    if (part != 8) return std::nullopt;
    // Once the batch is asked for, so that the pass ends with it outstanding.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (channel_requests("sign").size() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(2ms);
    }
    return std::optional<Reply>(xml_refusal(403, "AccessDenied"));
  });
  UploadJob upload_job = job();
  const PartOutcome outcome = pass(upload_job, session(100, 12), parts_upto(12), 1);
  pass_over = true;
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error, "HTTP 403 Forbidden: AccessDenied");
  // The held handler uses locals of this test by reference. Waiting for it keeps them alive until
  // it is through with them, and makes its result ready for the check.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!hold_done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(held_past_the_end) << "the pass ended while its batch was still being signed";
  // Parts 1 to 7 were sent and reported one by one before part 8 was refused, and part 9 never
  // left.
  EXPECT_EQ(reports().size(), 7u);
  EXPECT_TRUE(store_puts(9).empty());
}

TEST_F(UploadPassTest, AnEmptyQueueIsDoneAtOnce) {
  write_pack(test::http::pattern_bytes(300));
  UploadJob upload_job = job();
  ASSERT_EQ(pass(upload_job, session(300, 1), {}).kind, Kind::Done);
  // The task completes although its progress started at 0 of 300 bytes: an empty queue means that
  // nothing is left to send, not that nothing was done.
  EXPECT_EQ(upload_task().status, tasks::PTaskStatus::Completed);
  EXPECT_TRUE(channel_.requests().empty());
}

TEST_F(UploadPassTest, AFailureEndsThePassAndTheOtherPartsAreNeverReported) {
  write_pack(test::http::pattern_bytes(3 * 100));
  script_store([](std::uint32_t part, int, const RecordedRequest&) -> std::optional<Reply> {
    if (part == 1) return xml_refusal(403, "AccessDenied");
    // Keeps parts 2 and 3 at the store while the refusal of part 1 ends the pass.
    std::this_thread::sleep_for(300ms);
    return std::nullopt;
  });
  UploadJob upload_job = job();
  const PartOutcome outcome = pass(upload_job, session(100, 3), parts_upto(3), 3);
  EXPECT_EQ(outcome.error, "HTTP 403 Forbidden: AccessDenied");
  // Longer than the 300 ms hold, so a report from a part that outlived the pass would have time to
  // arrive and be seen.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(channel_requests("report").empty());
}

TEST_F(UploadPassTest, FailureTextsNameTheStoreWithoutTheSignature) {
  write_pack(test::http::pattern_bytes(300));
  // A port nobody listens on.
  test::http::TestServer::Options closed_options;
  // Started only to be given a free port. The address is read while it runs, and closing it then
  // leaves the port without a listener, so each connection is refused.
  auto closed = std::make_unique<test::http::TestServer>(closed_options);
  const std::string address = "https://127.0.0.1:" + std::to_string(closed->port()) + "/packs/job-1.zip";
  closed.reset();
  script("sign", [&](const RecordedRequest&, int) {
    return std::optional<Reply>(test::http::json_reply(R"({"requests":{"1":{"url":")" + address +
                                                       R"(?partNumber=1&Signature=very-secret"}}})"));
  });
  UploadJob upload_job = job();
  const PartOutcome outcome = pass(upload_job, session(300, 1), {1});
  ASSERT_EQ(outcome.kind, Kind::Failed);
  // The text keeps the scheme, host, port and path, which tell where the connection failed, and
  // drops the query, which carries the signature.
  EXPECT_NE(outcome.error.find(address), std::string::npos) << outcome.error;
  EXPECT_EQ(outcome.error.find("very-secret"), std::string::npos) << outcome.error;
  EXPECT_EQ(outcome.error.find("partNumber"), std::string::npos) << outcome.error;
  // A request that got no answer keeps its signature for the next attempt.
  EXPECT_EQ(channel_requests("sign").size(), 1u);
  // Four attempts, as the waits of 2, 4 and 8 seconds show, although the part was signed only
  // once.
  EXPECT_EQ(waited(), 14s);
}

TEST_F(UploadPassTest, APackThatCannotBeReadEndsThePartWithoutTryingAgain) {
  write_pack(test::http::pattern_bytes(300));
  // The job still counts on 300 bytes, since its sizes come from pack_ in memory. Part 3 covers
  // bytes 200 to 299, of which the file now has only 50.
  std::filesystem::resize_file(pack_path_, 250);
  UploadJob upload_job = job();
  const PartOutcome outcome = pass(upload_job, session(100, 3), {3});
  ASSERT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.error.find("job-1.zip"), std::string::npos) << outcome.error;
  // A part is read before it is signed, so a failed read never reaches the channel.
  EXPECT_TRUE(channel_requests("sign").empty());

  reset_services();
  std::filesystem::remove(pack_path_);
  UploadJob missing = job();
  const PartOutcome gone = pass(missing, session(100, 3), {1});
  ASSERT_EQ(gone.kind, Kind::Failed);
  EXPECT_TRUE(gone.error.starts_with("FILE_MISSING:")) << gone.error;

  // Read from the publish command's copy in the work folder: its faults still name the pack.
  reset_services();
  // The pack itself was removed above, so these bytes can only come from the copy. It is cut to
  // 250 bytes as well, to give the same short read of part 3.
  const std::filesystem::path copy = pack_path_.parent_path() / "job-1.work" / "pack.zip";
  std::filesystem::create_directories(copy.parent_path());
  const std::string cut = test::http::pattern_bytes(250);
  std::ofstream(copy, std::ios::binary) << cut;
  UploadJob from_copy = job();
  // Changes where the bytes are read, not what the messages name: those still use pack_path.
  from_copy.read_from = copy;
  const PartOutcome short_copy = pass(from_copy, session(100, 3), {3});
  ASSERT_EQ(short_copy.kind, Kind::Failed);
  EXPECT_NE(short_copy.error.find("job-1.zip"), std::string::npos) << short_copy.error;
  EXPECT_EQ(short_copy.error.find("pack.zip"), std::string::npos) << short_copy.error;
  std::filesystem::remove_all(copy.parent_path());
}

TEST_F(UploadPassTest, NoPartStartsWhileTheCardIsStopped) {
  write_pack(test::http::pattern_bytes(300));
  UploadJob upload_job = job();
  std::vector<std::size_t> puts_at_stopped_looks;
  int looks = 0;
  // Replaces the fixture's countdown so that each look can also note how many PUTs the store has
  // had. The first two looks say stopped, the third lets the pass go on.
  upload_job.group_stopped = [&] {
    const bool stopped = ++looks <= 2;
    if (stopped) puts_at_stopped_looks.push_back(store_puts().size());
    return stopped;
  };
  ASSERT_EQ(pass(upload_job, session(100, 3), parts_upto(3), 3).kind, Kind::Done);
  // Exactly two stopped looks, with no part at the store on either, although three places were
  // free.
  EXPECT_EQ(puts_at_stopped_looks, (std::vector<std::size_t>{0, 0}));
  EXPECT_TRUE(stored_pack() == pack_);
}

}  // namespace upload_pass_test
}  // namespace olvex::instance::modpack_publish::job::testing
