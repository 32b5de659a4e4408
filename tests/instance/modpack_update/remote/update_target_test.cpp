// The update target of a followed modpack against the channel fake: the latest version of the
// line offered unless its id text is the installed one, a vanished line, loaders and origins
// that send no request.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/remote/update_target.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

using test::http::json_reply;
using test::http::status_reply;

// The numeric id 7 and the version number are separate: the offered version_id is the text "7",
// while the label comes from "1.7.0".
constexpr const char* kLatest = R"({"id":7,"version_number":"1.7.0","game_version":"1.20.1","loader_type":"fabric",
  "loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[]}})";
// Built from the origin's project id, game version and loader, with the space in "kelm pack"
// percent-encoded as %20. It has to agree with campus() below, or the routed replies would not be
// reached.
constexpr const char* kLinePath = "/api/modpacks/projects/kelm%20pack/lines/1.20.1/fabric";

class UpdateTargetTest : public testing::ChannelFakesTest {};

InstanceOrigin campus(std::string version_id, ModLoaderType loader = ModLoaderType::Fabric) {
  InstanceOrigin origin;
  origin.platform = OriginPlatform::Campus;
  origin.project_id = "kelm pack";
  origin.game_version = "1.20.1";
  origin.loader_type = loader;
  origin.version_id = std::move(version_id);
  return origin;
}

TEST_F(UpdateTargetTest, ChannelLineOutcomes) {
  // A request count of 0 shows that the outcome was settled before the channel was asked, even
  // though a usable reply is routed for that case.
  struct Case {
    InstanceOrigin origin;
    test::http::Reply reply;
    std::string expected;  // the offered version id, "none" or the error text
    std::size_t requests;
  };
  // Keeps the id, line and loader of a followed modpack and changes the platform alone, so the
  // missing request can be put down to the platform.
  InstanceOrigin local = campus("7");
  local.platform = OriginPlatform::Local;
  for (const Case& c : std::vector<Case>{
           {campus("7"), json_reply(kLatest), "none", 1},
           {campus("007"), json_reply(kLatest), "7", 1},  // the texts differ
           {campus(""), json_reply(kLatest), "7", 1},
           {campus("6"), status_reply(404), "MODPACK_UPDATE_LINE_GONE", 1},
           {campus("6", ModLoaderType::Quilt), json_reply(kLatest), "MODPACK_UPDATE_UNSUPPORTED", 0},
           {campus("6", ModLoaderType::LiteLoader), json_reply(kLatest), "MODPACK_UPDATE_UNSUPPORTED", 0},
           {local, json_reply(kLatest), "none", 0},
       }) {
    // Requests pile up in the shared fake, so they are cleared for each case; otherwise the count
    // would include those of earlier cases. The route is set again because the cases reply
    // differently on the same path.
    community.clear_requests();
    community.route(kLinePath, c.reply);
    auto target = run(remote_update_source(handle(), c.origin));
    // Folds three results into one text: an error gives its message, success without a target
    // gives "none", and a target gives its version id. An up-to-date modpack is thus a success
    // with an empty value, not an error.
    const std::string outcome = !target ? target.error().message : (*target ? (*target)->version_id : "none");
    EXPECT_EQ(outcome, c.expected) << c.origin.version_id;
    EXPECT_EQ(community.requests().size(), c.requests) << c.origin.version_id;
    if (target && *target) {
      EXPECT_EQ((*target)->label, "1.7.0");
      ASSERT_TRUE(std::holds_alternative<UpdateSource::Channel>((*target)->source));
      EXPECT_EQ(std::get<UpdateSource::Channel>((*target)->source).version.id, 7);
    }
  }
  // A server error must not be taken for a vanished line: a 404 gives MODPACK_UPDATE_LINE_GONE,
  // while a 503 keeps its HTTP text. rfind with position 0 tests for a prefix, leaving the rest of
  // the message open.
  community.route(kLinePath, status_reply(503));
  auto failed = run(remote_update_source(handle(), campus("6")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("HTTP status server error (503", 0), 0U) << failed.error().message;
}

// The file's "pack" source carries no version id of its own; the enclosing version supplies 42,
// the number the locator is later looked up by.
constexpr const char* kInstalled = R"({"id":42,"version_number":"1.4.0","game_version":"1.20.1","loader_type":"fabric",
  "loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[{"path":"mods/a.jar","size":3,
  "sha1":"0123456789abcdef0123456789abcdef01234567","source":{"kind":"pack"}}]}})";

TEST_F(UpdateTargetTest, InstalledVersionIsFetchedByItsIdAndPrepared) {
  struct Case {
    std::string version_id;
    std::string request;   // the path asked for; empty: no request
    std::string expected;  // the prepared version id or the error
  };
  community.route("/api/modpacks/versions/42", json_reply(kInstalled));
  // A negative id is still a valid number, so it is sent and answered with 404. That tells it
  // apart from the malformed ids, which are refused without a request.
  community.route("/api/modpacks/versions/-3", status_reply(404));
  // One directory serves all the cases, so "+42" and "0042" run after "42" has already been
  // prepared there, and each must still send its own request.
  test::TempDir dir("olvex-installed-version");
  // The id must be a whole signed 64-bit number with at most one sign. Signs and leading zeros are
  // normalised, so "+42" and "0042" both ask for 42. A lone sign, a space or a trailing letter is
  // refused, and so is 9223372036854775808, one above the largest value.
  for (const Case& c : std::vector<Case>{
           {"42", "/api/modpacks/versions/42", "42"},
           {"+42", "/api/modpacks/versions/42", "42"},
           {"0042", "/api/modpacks/versions/42", "42"},
           {"-3", "/api/modpacks/versions/-3", "MODPACK_UPDATE_PACK_UNAVAILABLE"},
           {"", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {"+", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {"-", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {"42a", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {"+-42", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {" 42", "", "MODPACK_UPDATE_REMOTE_INVALID"},
           {"9223372036854775808", "", "MODPACK_UPDATE_REMOTE_INVALID"},
       }) {
    SCOPED_TRACE(c.version_id);
    community.clear_requests();
    auto prepared = run(fetch_remote_version(handle(), campus(c.version_id), dir.path(), "Kelm"));
    // The record's id is the channel's number as text, so an origin that says "0042" still yields
    // "42".
    EXPECT_EQ(prepared ? prepared->record.version_id : prepared.error().message, c.expected);
    const auto requests = community.requests();
    if (c.request.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1U);
      EXPECT_EQ(requests[0].method, "GET");
      EXPECT_EQ(requests[0].target, c.request);
    }
    if (prepared) {
      EXPECT_TRUE(prepared->locator_for(42));
      EXPECT_EQ(prepared->record.files.size(), 1U);
    }
  }
}

TEST_F(UpdateTargetTest, InstalledVersionGoneFromTheChannelIsUnavailableEvenWhenCached) {
  test::TempDir dir("olvex-installed-version");
  community.route("/api/modpacks/versions/42", json_reply(kInstalled));
  ASSERT_TRUE(run(fetch_remote_version(handle(), campus("42"), dir.path(), "Kelm")));
  // Proves that the first fetch left a cached record; without it, the failures below would not
  // show that the cache is passed over.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / ".olvex-update" / "remote" / "42.remote.json"));
  // The same path now answers 404, and the fetch fails although the record for 42 is on disk. A
  // cached copy does not stand in for a version the channel no longer has.
  community.route("/api/modpacks/versions/42", status_reply(404));
  auto gone = run(fetch_remote_version(handle(), campus("42"), dir.path(), "Kelm"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "MODPACK_UPDATE_PACK_UNAVAILABLE");
  // A server error is not covered by the cache either, and it keeps its HTTP text instead of being
  // reported as an unavailable pack.
  community.route("/api/modpacks/versions/42", status_reply(503));
  auto failed = run(fetch_remote_version(handle(), campus("42"), dir.path(), "Kelm"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("HTTP status server error (503", 0), 0U) << failed.error().message;
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
