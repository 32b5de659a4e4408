// Finding files by fingerprint: the index of an answer's matches, the next source asked only
// about what is left, repeated fingerprints asked once, and when the lookup as a whole fails.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/curseforge/fingerprint_lookup.hpp"
#include "resource/helpers/platform_fakes.hpp"

namespace olvex::resource::helpers::curseforge {
namespace {

using instance::platforms::curseforge::CurseForgeFile;
using instance::platforms::curseforge::CurseForgeFingerprintMatch;
using test::http::json_reply;
using test::http::status_reply;

// Only the id and the fingerprint are set. A fingerprint of 0 plays the part of an answer that
// left the field out.
CurseForgeFingerprintMatch match(std::uint64_t file_id, std::uint32_t fingerprint) {
  CurseForgeFile file;
  file.id = file_id;
  file.file_fingerprint = fingerprint;
  return {file};
}

// Reduces each file to its id, so an expectation can be written as {fingerprint, id} pairs without
// comparing whole file records.
std::map<std::uint32_t, std::uint64_t> ids(const FingerprintFiles& files) {
  std::map<std::uint32_t, std::uint64_t> out;
  for (const auto& [fingerprint, file] : files) out[fingerprint] = file.id;
  return out;
}

// The pairs are {file id, fingerprint}, the reverse of what ids() gives. "unmatchedFingerprints"
// stays empty even where a test asks for something the answer lacks, so the misses those tests
// expect have to be worked out from what was asked.
std::string answer(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& matches) {
  std::string text = R"({"data":{"isCacheBuilt":true,"exactMatches":[)";
  for (std::size_t i = 0; i < matches.size(); ++i) {
    text += (i > 0 ? "," : "") + std::string(R"({"id":)") + std::to_string(matches[i].first) + R"(,"file":{"id":)" +
            std::to_string(matches[i].first) + R"(,"fileFingerprint":)" + std::to_string(matches[i].second) + "}}";
  }
  return text + R"(],"unmatchedFingerprints":[]}})";
}

TEST(FingerprintIndexTest, MatchesAreKeptOnlyForWhatWasAsked) {
  const CurseForgeFingerprintMatch no_file{};
  // Two matches carry fingerprint 10 and the later one wins, so 10 maps to file 4 and not to 1.
  // The match without a file and the one for 99, which was not asked, leave no entry.
  EXPECT_EQ(ids(index_fingerprint_matches({match(1, 10), no_file, match(2, 99), match(3, 20), match(4, 10)}, {10, 20})),
            (std::map<std::uint32_t, std::uint64_t>{{10, 4}, {20, 3}}));
  // Fingerprint 0 (missing from the answer) counts for the one fingerprint asked, and only then.
  EXPECT_EQ(ids(index_fingerprint_matches({match(5, 0)}, {77})), (std::map<std::uint32_t, std::uint64_t>{{77, 5}}));
  // With two fingerprints asked, a 0 could belong to either, so the match is dropped rather than
  // guessed. With none asked there is nothing to give it to.
  EXPECT_TRUE(index_fingerprint_matches({match(5, 0)}, {77, 78}).empty());
  EXPECT_TRUE(index_fingerprint_matches({match(5, 0)}, {}).empty());
}

class FingerprintLookupTest : public testing::PlatformFakesTest {
 protected:
  // Waits for the lookup to finish, so a test can read the servers' recorded requests right after
  // it.
  utils::Result<FingerprintFiles, utils::OlvexError> lookup(std::vector<std::uint32_t> fingerprints) {
    return run(curseforge_fingerprint_files(handle(), std::move(fingerprints)));
  }
  // Counts from 0 over all requests the server has recorded in this test, not just those of the
  // latest lookup. at() throws if the expected request was never made.
  static std::string body_of(const test::http::TestServer& server, std::size_t i) { return server.requests().at(i).body; }
};

TEST_F(FingerprintLookupTest, WithoutAKeyTheMirrorAloneAnswers) {
  // The answer holds 999, which nobody asked for, and nothing for 222. The first must not reach
  // the result. The second is a plain miss, because the source did answer.
  mirror.route("/curseforge/v1/fingerprints", json_reply(answer({{1, 111}, {9, 999}})));
  auto got = lookup({111, 222});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ids(*got), (std::map<std::uint32_t, std::uint64_t>{{111, 1}}));
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_EQ(mirror.requests()[0].method, "POST");
  EXPECT_EQ(body_of(mirror, 0), R"({"fingerprints":[111,222]})");
  EXPECT_EQ(mirror.requests()[0].header("content-type"), "application/json");
  EXPECT_TRUE(curseforge.requests().empty());

  // Nothing to ask: no request, no error.
  auto none = lookup({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Still the one request from the first lookup.
  EXPECT_EQ(mirror.requests().size(), 1u);
}

TEST_F(FingerprintLookupTest, TheNextSourceIsAskedAboutWhatIsLeft) {
  set_key("key-1");
  curseforge.route("/v1/fingerprints", json_reply(answer({{1, 111}})));
  // The mirror repeats 111, which it is no longer asked about, and does not know 333. The lookup
  // still succeeds with two entries, as a fingerprint unknown to both sources is simply absent.
  mirror.route("/curseforge/v1/fingerprints", json_reply(answer({{2, 222}, {1, 111}})));
  auto got = lookup({111, 222, 333});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ids(*got), (std::map<std::uint32_t, std::uint64_t>{{111, 1}, {222, 2}}));
  EXPECT_EQ(body_of(curseforge, 0), R"({"fingerprints":[111,222,333]})");
  EXPECT_EQ(curseforge.requests()[0].header("x-api-key"), "key-1");
  EXPECT_EQ(body_of(mirror, 0), R"({"fingerprints":[222,333]})");
  // The key goes to the official service alone and must not be passed on to the mirror.
  EXPECT_FALSE(mirror.requests()[0].header("x-api-key"));

  // Everything matched by the first: the second is not asked.
  curseforge.route("/v1/fingerprints", json_reply(answer({{1, 111}, {2, 222}})));
  ASSERT_TRUE(lookup({111, 222}));
  EXPECT_EQ(mirror.requests().size(), 1u);
}

TEST_F(FingerprintLookupTest, AFailedLastSourceLeavesTheMissesUnansweredAndFailsTheLookup) {
  set_key("key-1");
  curseforge.route("/v1/fingerprints", json_reply(answer({{1, 111}})));
  mirror.route("/curseforge/v1/fingerprints", status_reply(503));
  // File 1 was already found for 111, yet the whole lookup is an error: 222 was still open when
  // the last source failed, and a partial result would make it look unknown.
  EXPECT_EQ(lookup({111, 222}).error().message, "NETWORK_ERROR");
  // One failure logs two lines: this one names the source and the error code, the next gives the
  // address and the status.
  EXPECT_EQ(warnings("CurseForge fingerprint lookup via Mcim failed: NETWORK_ERROR").size(), 1u);
  EXPECT_EQ(warnings("CurseForge request to https://mod.mcimirror.top/curseforge/v1/fingerprints failed with status 503").size(), 1u);

  // A failed first source and a second that answers: its misses count as answered.
  testing::LogLines::get().clear();
  // The body is not JSON, so this source fails with PARSE_ERROR and settles nothing. Both
  // fingerprints go on to the mirror.
  curseforge.route("/v1/fingerprints", json_reply("<html>busy</html>"));
  mirror.route("/curseforge/v1/fingerprints", json_reply(answer({{1, 111}})));
  auto got = lookup({111, 222});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ids(*got), (std::map<std::uint32_t, std::uint64_t>{{111, 1}}));
  EXPECT_EQ(warnings("CurseForge fingerprint lookup via Official failed: PARSE_ERROR").size(), 1u);
  // Index 1, because request 0 is the one answered with 503 above.
  EXPECT_EQ(body_of(mirror, 1), R"({"fingerprints":[111,222]})");
}

TEST_F(FingerprintLookupTest, ARepeatedFingerprintIsAskedOnce) {
  set_key("key-1");
  curseforge.route("/v1/fingerprints", json_reply(answer({{1, 111}})));
  // The 503 is a trap: if the second copy of 111 were still counted as open, the mirror would be
  // asked and the lookup would fail.
  mirror.route("/curseforge/v1/fingerprints", status_reply(503));
  // Both copies are matched by one answer: nothing is left for the failing mirror.
  auto got = lookup({111, 111});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ids(*got), (std::map<std::uint32_t, std::uint64_t>{{111, 1}}));
  EXPECT_EQ(body_of(curseforge, 0), R"({"fingerprints":[111]})");
  EXPECT_TRUE(mirror.requests().empty());

  // A fingerprint listed twice and answered as unknown is one miss, not a failure.
  set_key("");
  mirror.route("/curseforge/v1/fingerprints", json_reply(answer({{2, 222}})));
  got = lookup({333, 222, 333});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ids(*got), (std::map<std::uint32_t, std::uint64_t>{{222, 2}}));
  // Repeats are dropped while the order of first appearance is kept: 333, 222, 333 is sent as 333,
  // 222.
  EXPECT_EQ(body_of(mirror, 0), R"({"fingerprints":[333,222]})");
}

TEST_F(FingerprintLookupTest, MatchesAsThePagesFileRecords) {
  mirror.route("/curseforge/v1/fingerprints", json_reply(R"({"data":{"exactMatches":[{"file":{"id":4589200,
      "modId":238222,"displayName":"JEI 15.2","fileName":"jei.jar","fileFingerprint":111,"releaseType":2,
      "gameVersions":["1.20.1","Forge"],"hashes":[{"value":"ab12","algo":1}],"downloadUrl":"https://edge.example/jei.jar"}}]}})"));
  // This form turns each file into the record the pages use. The numeric ids become strings, the
  // hash with algo 1 becomes sha1, and the loader is picked out of "gameVersions", where it stands
  // beside the game version.
  auto got = run(curseforge_fingerprint_lookup(handle(), {111, 222}));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  const models::OtherResourceFileInfo& record = got->at(111);
  EXPECT_EQ(record.resource_id, "238222");
  EXPECT_EQ(record.file_id, "4589200");
  EXPECT_EQ(record.sha1, "ab12");
  EXPECT_EQ(record.loader, "Forge");
  EXPECT_EQ(record.download_url, "https://edge.example/jei.jar");

  mirror.route("/curseforge/v1/fingerprints", status_reply(502));
  // The error code comes through this form unchanged, as it does from the plain file lookup.
  EXPECT_EQ(run(curseforge_fingerprint_lookup(handle(), {111})).error().message, "NETWORK_ERROR");
}

}  // namespace
}  // namespace olvex::resource::helpers::curseforge
