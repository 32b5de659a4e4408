// A channel project for the update check: the primed listing while it is fresh (in virtual
// time), otherwise exactly one project request; the missing-project answer told apart from
// every other 404; finding a project by id or slug; and the instance's line among its lines.

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/sources/campus_listing.hpp"
#include "instance/modpack_update/sources/campus_project.hpp"
#include "runtime/virtual_time.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

using test::http::json_reply;
using test::http::status_reply;

// Its line is numbered "1.7" while the primed listing calls its own "listed", so a test can tell
// from the result which source answered.
constexpr const char* kProject =
    R"({"id":42,"slug":"kelm-pack","lines":[{"id":7,"version_number":"1.7","game_version":"1.20.1","loader_type":"fabric"}]})";

// Folds the three outcomes into one string: the error text, "gone" for a success without a
// project, or the project's slug.
std::string outcome(const utils::Result<std::optional<CampusProject>, utils::OlvexError>& fetched) {
  if (!fetched) return fetched.error().message;
  return *fetched ? (*fetched)->slug : "gone";
}

// The listing slot outlives a test, so it is cleared on both sides: before, against what others
// left, and after, so that no primed listing reaches the next test.
class CampusProjectFetchTest : public testing::ChannelFakesTest {
 protected:
  CampusProjectFetchTest() { clear_campus_listing(); }
  ~CampusProjectFetchTest() override { clear_campus_listing(); }

  std::string fetch(const std::string& key) { return outcome(run(fetch_campus_project(handle(), key, time_))); }
  // Stored at the virtual clock's present time, so a listing ages only when the test advances
  // time_.
  void prime(std::vector<CampusProject> projects) {
    prime_campus_listing(std::make_shared<const std::vector<CampusProject>>(std::move(projects)), time_.now());
  }

  runtime::VirtualTime time_;
};

TEST_F(CampusProjectFetchTest, AFreshListingHoldingTheProjectSendsNoRequest) {
  community.route("/api/modpacks/projects/kelm-pack", json_reply(kProject));
  community.route("/api/modpacks/projects/new-pack", json_reply(R"({"id":43,"slug":"new-pack","lines":[]})"));
  prime({{42, "kelm-pack", {{9, "listed", "1.20.1", "fabric"}}}});

  // One second short of the limit, so the listing still answers.
  time_.advance(std::chrono::seconds(59));
  auto listed = run(fetch_campus_project(handle(), "kelm-pack", time_)).value();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->lines.at(0).version_number, "listed");
  EXPECT_EQ(community.requests().size(), 0u);
  // A project made after the listing was primed is asked for, and not put into the listing.
  EXPECT_EQ(fetch("new-pack"), "new-pack");
  EXPECT_EQ(community.request_count("/api/modpacks/projects/new-pack"), 1u);
  // The listing keeps its single project, so a second look for new-pack would be another request.
  EXPECT_EQ(read_campus_listing(time_.now()).value()->size(), 1u);

  // 59 + 1 = 60 seconds have passed, and the listing is no longer used.
  time_.advance(std::chrono::seconds(1));
  auto asked = run(fetch_campus_project(handle(), "kelm-pack", time_)).value();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->lines.at(0).version_number, "1.7");
  // The two requests are the one for new-pack and this one; the read from the listing added none.
  ASSERT_EQ(community.requests().size(), 2u);
  EXPECT_EQ(community.requests().back().method, "GET");
  EXPECT_EQ(community.requests().back().target, "/api/modpacks/projects/kelm-pack");
}

TEST_F(CampusProjectFetchTest, OnlyTheServicesMissingProjectAnswerMeansGone) {
  struct Case {
    const char* what;
    test::http::Reply reply;
    std::string expected;
  };
  // Just the exact detail text in a JSON object with status 404 means that the project is gone. A
  // trailing space, another type, a bare string or a body that is not JSON gives the line error
  // instead, and a success that does not decode keeps the decoding text.
  const Case cases[] = {
      {"the missing-project detail", json_reply(R"({"detail":"整合包不存在"})", 404), "gone"},
      {"another detail", json_reply(R"({"detail":"Not found"})", 404), "MODPACK_UPDATE_LINE_GONE"},
      {"the detail with a trailing space", json_reply(R"({"detail":"整合包不存在 "})", 404), "MODPACK_UPDATE_LINE_GONE"},
      {"the detail as a number", json_reply(R"({"detail":404})", 404), "MODPACK_UPDATE_LINE_GONE"},
      {"the detail as a bare string", json_reply(R"("整合包不存在")", 404), "MODPACK_UPDATE_LINE_GONE"},
      {"an HTML body", status_reply(404, "", "<html>gone</html>"), "MODPACK_UPDATE_LINE_GONE"},
      {"an empty body", status_reply(404), "MODPACK_UPDATE_LINE_GONE"},
      {"a project", json_reply(kProject), "kelm-pack"},
      {"a body that is no project", json_reply(R"({"id":"42"})"),
       "error decoding response body for url (https://community.kelm.test/api/modpacks/projects/kelm-pack)"},
  };
  for (const Case& c : cases) {
    community.route("/api/modpacks/projects/kelm-pack", c.reply);
    EXPECT_EQ(fetch("kelm-pack"), c.expected) << c.what;
  }
  community.route("/api/modpacks/projects/kelm-pack", status_reply(503));
  const std::string failed = fetch("kelm-pack");
  // rfind with position 0 can match only at the start, so this tests a prefix; the rest of the
  // text is left open.
  EXPECT_EQ(failed.rfind("HTTP status server error (503", 0), 0u) << failed;
}

TEST_F(CampusProjectFetchTest, TheKeyIsOnePathSegment) {
  // Slashes in the key are encoded as %2F, so "kelm/../versions/1" stays one segment and cannot
  // climb to another path.
  community.route("/api/modpacks/projects/kelm%2F..%2Fversions%2F1", json_reply(kProject));
  EXPECT_EQ(fetch("kelm/../versions/1"), "kelm-pack");
  EXPECT_EQ(community.requests().back().target, "/api/modpacks/projects/kelm%2F..%2Fversions%2F1");
  community.clear_requests();
  // These keys have nothing to encode, yet as a segment they would address the parent or the list
  // itself. They are answered without a request.
  for (const char* key : {"", ".", ".."}) EXPECT_EQ(fetch(key), "MODPACK_UPDATE_LINE_GONE") << key;
  EXPECT_EQ(community.requests().size(), 0u);
}

TEST(CampusProjectLookup, ByIdWhenTheKeyIsDigitsElseBySlug) {
  // 25 digits do not fit a 64-bit id, so this key can only be found as a slug.
  const std::string long_digits(25, '4');
  // The first project has the slug "42" and the second the id 42, which shows that the id wins for
  // a key of digits. "my-pack" appears twice, and the earlier one (id 2) is expected.
  const std::vector<CampusProject> listing{
      {1, "42", {}}, {42, "answer", {}}, {2, "my-pack", {}}, {3, "My-Pack", {}}, {4, long_digits, {}}, {5, "my-pack", {}}};
  struct Case {
    std::string key;
    std::optional<std::int64_t> id;
  };
  // Leading zeros are dropped, so "0042" finds id 42. "-42" is not all digits and is looked up as
  // a slug, where letter case counts: "My-Pack" is 3 and "MY-PACK" is nobody.
  const Case cases[] = {
      {"42", 42}, {"0042", 42}, {"7", std::nullopt},      {long_digits, 4}, {"my-pack", 2},
      {"My-Pack", 3}, {"MY-PACK", std::nullopt}, {"", std::nullopt}, {"-42", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_campus_project(listing, c.key);
    EXPECT_EQ(found ? std::optional<std::int64_t>(found->id) : std::nullopt, c.id) << c.key;
  }
  EXPECT_TRUE(is_missing_project_response(404, json::Value(std::string("整合包不存在"))));
  // The right text is not enough: the status has to be 404 too, and a 404 without a JSON body does
  // not count either.
  EXPECT_FALSE(is_missing_project_response(410, json::Value(std::string("整合包不存在"))));
  EXPECT_FALSE(is_missing_project_response(404, std::nullopt));
}

TEST(CampusProjectLookup, TheInstancesLineIsTheFirstOfItsVersionAndLoader) {
  const std::vector<CampusLine> lines{
      {10, "forge 1", "1.20.1", "forge"},   {11, "fabric 1", "1.20.1", " fabric"}, {12, "fabric 2", "1.20.1", "Fabric"},
      {13, "fabric 3", "1.20.1", "fabric"}, {14, "old", "1.19.2", "fabric"},       {-5, "legacy", "1.12.2", "legacyforge"},
  };
  struct Case {
    ModLoaderType loader;
    std::string game_version;
    std::string installed;
    std::string expected;
  };
  // The installed id is compared for equality with the first matching line, not for order: 11 is
  // offered 12, and 5 is offered -5. The game version must match whole, so "1.20" finds nothing,
  // and LegacyForge does not take a "forge" line.
  const Case cases[] = {
      {ModLoaderType::Fabric, "1.20.1", "11", "available 12 fabric 2"},
      {ModLoaderType::Fabric, "1.20.1", "12", "upToDate"},
      {ModLoaderType::Fabric, "1.20.1", "", "available 12 fabric 2"},
      {ModLoaderType::Forge, "1.20.1", "9", "available 10 forge 1"},
      {ModLoaderType::LegacyForge, "1.20.1", "9", "noLine"},
      {ModLoaderType::LegacyForge, "1.12.2", "-5", "upToDate"},
      {ModLoaderType::LegacyForge, "1.12.2", "5", "available -5 legacy"},
      {ModLoaderType::Quilt, "1.20.1", "9", "noLine"},
      {ModLoaderType::Fabric, "1.20", "9", "noLine"},
  };
  for (const Case& c : cases) {
    const InstanceOrigin origin{OriginPlatform::Campus, "p", c.installed, c.game_version, c.loader, true, {}};
    const RemoteStatus status = match_campus_line(lines, origin);
    std::string got;
    // Each kind is turned into a distinct text, so a wrong kind fails with a readable difference;
    // an available line also shows its id and label.
    switch (status.kind) {
      case RemoteStatus::Kind::Available: got = "available " + status.version_id + " " + status.label; break;
      case RemoteStatus::Kind::UpToDate: got = "upToDate"; break;
      case RemoteStatus::Kind::NoLine: got = "noLine"; break;
      case RemoteStatus::Kind::ProjectGone: got = "gone"; break;
    }
    EXPECT_EQ(got, c.expected) << mod_loader_type_fmt(c.loader) << " " << c.game_version << " " << c.installed;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
