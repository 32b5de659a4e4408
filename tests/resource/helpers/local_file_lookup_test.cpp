/*
 * Drives the lookup of a remote record from a local file's bytes against fake servers for
 * CurseForge, Modrinth and the mirror. The fixture writes one file and computes its CurseForge
 * fingerprint up front, so that a test can build replies that match the file or miss it. Routes
 * and key are set first, then look_up runs the lookup to its end, and the test reads the result,
 * the recorded requests and the logged warnings. Recorded requests pile up over several lookups,
 * so a test that counts them clears them in between.
 */
#include "resource/helpers/local_file_lookup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "resource/helpers/hashing.hpp"
#include "resource/helpers/search_fakes.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::resource::helpers {
namespace {

using models::OtherResourceFileInfo;
using models::OtherResourceSource;
using test::http::json_reply;
using test::http::status_reply;

// Builds the JSON of one CurseForge file. The fingerprint is a parameter because the lookup
// compares it with the one it asked for, which lets a test make a match, a mismatch or a zero. The
// loader name stands among the game versions, and the tests expect it to be picked out from there.
std::string curseforge_file_json(std::uint64_t id, std::uint32_t fingerprint) {
  return R"({"id":)" + std::to_string(id) + R"(,"modId":238222,"displayName":"jei.jar","fileName":"jei.jar",)"
         R"("releaseType":1,"fileDate":"2024-01-01T00:00:00Z","downloadCount":3,"gameVersions":["1.20.1","Forge"],)"
         R"("hashes":[{"value":"aa","algo":1}],"fileFingerprint":)" +
         std::to_string(fingerprint) + "}";
}

class LocalFileLookupTest : public testing::SearchFakesTest {
 protected:
  LocalFileLookupTest() {
    // CurseForge leaves white space bytes out of its fingerprint, so the content holds spaces, a
    // line feed and a tab to exercise that. The checks here are EXPECT because the fatal ASSERT
    // macros cannot be used in a constructor.
    EXPECT_TRUE(utils::write_file_atomically(file, "a mod's bytes\n with white space\t"));
    auto hashed = curseforge_file_fingerprint(file);
    EXPECT_TRUE(hashed);
    fingerprint = *hashed;
  }
  utils::Result<OtherResourceFileInfo, utils::OlvexError> look_up(OtherResourceSource source,
                                                                 std::filesystem::path path) {
    // The call only makes the coroutine; run drives it to its end and hands back its result, so
    // the caller can check requests right after.
    return run(fetch_remote_resource_by_local_body(handle(), source, std::move(path)));
  }
  // Wraps the given matches in the envelope of a fingerprint reply. An empty text gives an empty
  // exactMatches list, which is an answer without a match.
  std::string matches(const std::string& files) {
    return R"({"data":{"isCacheBuilt":true,"exactMatches":[)" + files + R"(],"exactFingerprints":[]}})";
  }
  // The order of these members matters: file is built from dir.path(), so dir has to be declared,
  // and thus constructed, before it. Both are ready when the constructor body writes the file.
  test::TempDir dir{"olvex-local-file"};
  std::filesystem::path file = dir.path() / "jei.jar";
  std::uint32_t fingerprint = 0;
};

TEST_F(LocalFileLookupTest, ACurseForgeFileIsFoundByItsFingerprint) {
  set_key("test-key");
  // The failing official source sends the walk on to the mirror, and the failure shows up later as
  // one warning.
  curseforge.route("/v1/fingerprints", status_reply(500));
  mirror.route("/curseforge/v1/fingerprints",
               json_reply(matches(R"({"id":238222,"file":)" + curseforge_file_json(4000001, fingerprint) + "}")));
  auto found = look_up(OtherResourceSource::CurseForge, file);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->file_id, "4000001");
  EXPECT_EQ(found->loader, "Forge");
  EXPECT_EQ(curseforge.requests().at(0).body, R"({"fingerprints":[)" + std::to_string(fingerprint) + "]}");
  EXPECT_EQ(curseforge.requests().at(0).header("x-api-key"), "test-key");
  EXPECT_EQ(warnings("CurseForge fingerprint lookup via Official failed: NETWORK_ERROR").size(), 1u);

  // A match that says fingerprint 0 stands for the one asked; the first answer ends the walk.
  curseforge.clear_requests();
  mirror.clear_requests();
  curseforge.route("/v1/fingerprints", json_reply(matches(R"({"file":)" + curseforge_file_json(4000002, 0) + "}")));
  auto zero = look_up(OtherResourceSource::CurseForge, file);
  ASSERT_TRUE(zero) << zero.error().message;
  EXPECT_EQ(zero->file_id, "4000002");
  EXPECT_TRUE(mirror.requests().empty());
}

TEST_F(LocalFileLookupTest, CurseForgeCodesTellWhatWentWrong) {
  struct Case {
    std::string name;
    std::optional<std::string> official;  // none: not asked (no key)
    test::http::Reply mirror_reply;
    std::string error;
  };
  const std::string none = matches("");
  // In these rows the last source asked decides the code. An answer without a match gives
  // PARSE_ERROR and a failed request NETWORK_ERROR, so an empty official answer followed by a 503
  // from the mirror ends in NETWORK_ERROR. A reply that has data but no exactMatches counts as an
  // answer, while one without data counts as a failure.
  const Case cases[] = {
      {"both answer without a match", matches(""), json_reply(none), "PARSE_ERROR"},
      {"a match for another file", std::nullopt, json_reply(matches(R"({"file":)" + curseforge_file_json(1, 12345) + "}")),
       "PARSE_ERROR"},
      {"the first answers without a match, the second fails", matches(""), status_reply(503), "NETWORK_ERROR"},
      {"the only source fails", std::nullopt, status_reply(503), "NETWORK_ERROR"},
      {"a reply without exactMatches is no match", std::nullopt, json_reply(R"({"data":{}})"), "PARSE_ERROR"},
      {"a reply without data", std::nullopt, json_reply(R"({"exactMatches":[]})"), "NETWORK_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the key is set anew in each round. A key left over from an
    // earlier row would bring the official source into a row that expects no request there.
    set_key(c.official ? "test-key" : "");
    if (c.official) curseforge.route("/v1/fingerprints", json_reply(*c.official));
    mirror.route("/curseforge/v1/fingerprints", c.mirror_reply);
    curseforge.clear_requests();
    auto found = look_up(OtherResourceSource::CurseForge, file);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, c.error);
    EXPECT_EQ(curseforge.requests().size(), c.official ? 1u : 0u);
  }
}

TEST_F(LocalFileLookupTest, UnreadableFilesAndSourcesWithoutApi) {
  const auto missing = dir.path() / "missing.jar";
  // A device or a FIFO is answered at once, never read.
  const auto fifo = dir.path() / "pipe.jar";
  // Opening a FIFO for reading blocks until a writer opens it, and /dev/zero has no end, so a
  // lookup that read either one would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& unreadable : {missing, fifo, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(unreadable);
    auto curseforge_missing = look_up(OtherResourceSource::CurseForge, unreadable);
    ASSERT_FALSE(curseforge_missing);
    // The same unreadable file gives a different code for each platform: FILE_OPERATION_ERROR for
    // CurseForge and PARSE_ERROR for Modrinth.
    EXPECT_EQ(curseforge_missing.error().message, "FILE_OPERATION_ERROR");
    auto modrinth_missing = look_up(OtherResourceSource::Modrinth, unreadable);
    ASSERT_FALSE(modrinth_missing);
    EXPECT_EQ(modrinth_missing.error().message, "PARSE_ERROR");
  }
  // The path does not exist either, yet the code is NO_DOWNLOAD_API: the lack of an API outranks
  // the state of the file.
  for (auto source : {OtherResourceSource::MultiMc, OtherResourceSource::Unknown}) {
    auto none = look_up(source, missing);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "NO_DOWNLOAD_API");
  }
  // These hold for the whole test: a file that cannot be hashed and a source without an API both
  // end before a request is sent.
  EXPECT_TRUE(mirror.requests().empty());
  EXPECT_TRUE(curseforge.requests().empty());
  EXPECT_TRUE(modrinth.requests().empty());
}

TEST_F(LocalFileLookupTest, AModrinthFileIsFoundByItsSha1) {
  auto sha1 = file_sha1_hex(file);
  ASSERT_TRUE(sha1);
  // The digest is part of the path, so this reply is reached only if the lookup computes the same
  // SHA-1 from the file.
  modrinth.route("/v2/version_file/" + *sha1,
                 json_reply(R"({"id":"v1","project_id":"P7dR8mSH","dependencies":[],"game_versions":["1.20.1"],)"
                            R"("loaders":["fabric"],"name":"Fabric API","date_published":"2024-01-01T00:00:00Z",)"
                            R"("downloads":1,"version_type":"release","files":[{"url":"https://cdn.modrinth.com/x.jar",)"
                            R"("filename":"x.jar","primary":true,"hashes":{"sha1":")" +
                            *sha1 + R"("}}]})"));
  auto found = look_up(OtherResourceSource::Modrinth, file);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->resource_id, "P7dR8mSH");
  EXPECT_EQ(found->sha1, *sha1);
  EXPECT_EQ(testing::query_pairs(modrinth.requests().at(0).target), (std::map<std::string, std::string>{{"algorithm", "sha1"}}));
}

}  // namespace
}  // namespace olvex::resource::helpers
