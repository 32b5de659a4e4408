// A local file looked up on Modrinth by its SHA-1, and Modrinth versions turned into the pages'
// file records (the real version list of a project among them).

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/modrinth/file_lookup.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/codec/api.hpp"

namespace olvex::resource::helpers::modrinth {
namespace {

using instance::platforms::modrinth::Hashes;
using instance::platforms::modrinth::ModrinthFileInfo;
using instance::platforms::modrinth::ModrinthVersionPack;
using test::http::json_reply;
using test::http::status_reply;

// Builds a version with two files. The primary one has the hash 0000 and the other the hash passed
// in, so a lookup that took the primary file would return the wrong record. loaders is pasted in
// as raw JSON and has to be a complete array.
std::string version_with(const std::string& hash, const std::string& loaders) {
  return R"({"id":"ver1","project_id":"proj1","name":"Mod 1.0","version_type":"beta","downloads":12,
    "date_published":"2024-03-01T10:00:00Z","game_versions":["1.20.1"],"loaders":)" + loaders + R"(,
    "dependencies":[{"project_id":"P7","dependency_type":"required"},{"project_id":null,"version_id":"v","dependency_type":"embedded"}],
    "files":[{"url":"https://cdn.example/other.jar","filename":"other.jar","primary":true,"hashes":{"sha1":"0000"}},
             {"url":"https://cdn.example/mod.jar","filename":"mod.jar","primary":false,"hashes":{"sha1":")" + hash + R"("}}]})";
}

// Gives each test a real file on disk together with the hash its content should produce.
class ModrinthFileLookupTest : public testing::PlatformFakesTest {
 protected:
  ModrinthFileLookupTest() {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before a lookup hashes it. dir_, content_ and jar_ are initialised in that
    // order before the constructor's body runs.
    std::ofstream(jar_) << content_;
    hash_ = test::sha1_hex(content_);
  }
  utils::Result<models::OtherResourceFileInfo, utils::OlvexError> lookup(std::filesystem::path path) {
    return run(modrinth_lookup_by_file_hash(handle(), std::move(path)));
  }

  test::TempDir dir_{"olvex-modrinth-lookup"};
  std::string content_ = "PK\x03\x04 not really a jar";
  std::filesystem::path jar_ = dir_.path() / "mod.jar";
  std::string hash_;
};

TEST_F(ModrinthFileLookupTest, TheFileOfTheMatchingHash) {
  modrinth.route("/v2/version_file/" + hash_, json_reply(version_with(hash_, R"(["fabric","quilt"])")));
  auto got = lookup(jar_);
  ASSERT_TRUE(got) << got.error().message;
  models::OtherResourceFileInfo expected;
  expected.resource_id = "proj1";
  expected.file_id = "ver1";
  expected.name = "Mod 1.0";
  expected.release_type = "beta";
  expected.downloads = 12;
  expected.file_date = "2024-03-01T10:00:00Z";
  expected.download_url = "https://cdn.example/mod.jar";
  expected.sha1 = hash_;
  expected.file_name = "mod.jar";
  // A dependency without a project id is kept, with an empty id in its place.
  expected.dependencies = {{"P7", "required"}, {"", "embedded"}};
  // The first of the version's loaders, fabric and quilt, is the one recorded.
  expected.loader = "fabric";
  // The matched file says primary is false, which excludes it from updates.
  expected.update_excluded = true;
  EXPECT_EQ(*got, expected);
  EXPECT_EQ(modrinth.requests().at(0).target, "/v2/version_file/" + hash_ + "?algorithm=sha1");

  // With no loaders listed, the record has no loader at all; the lookup still succeeds.
  modrinth.route("/v2/version_file/" + hash_, json_reply(version_with(hash_, "[]")));
  got = lookup(jar_);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->loader);
}

TEST_F(ModrinthFileLookupTest, WhatEndsTheLookupWithoutARecord) {
  // The version answered holds no file of this hash: the answer stands, no other source.
  modrinth.route("/v2/version_file/" + hash_, json_reply(version_with("ffff", R"(["forge"])")));
  // The mirror holds the matching version, so a wrong turn to it would show up as a success.
  mirror.route("*", json_reply(version_with(hash_, R"(["forge"])")));
  // Only a failed request moves on to the second source. Here the answer decodes well but its
  // files have the hashes 0000 and ffff, so the search ends with PARSE_ERROR.
  EXPECT_EQ(lookup(jar_).error().message, "PARSE_ERROR");
  EXPECT_TRUE(mirror.requests().empty());

  // A file Modrinth does not know.
  modrinth.route("/v2/version_file/" + hash_, status_reply(404));
  mirror.route("*", status_reply(404));
  EXPECT_EQ(lookup(jar_).error().message, "NETWORK_ERROR");
  // Index 0 is this lookup's request, because the mirror was not asked before.
  EXPECT_EQ(mirror.requests().at(0).target, "/modrinth/v2/version_file/" + hash_ + "?algorithm=sha1");

  // A file that cannot be read asks nothing.
  const std::size_t asked = modrinth.requests().size() + mirror.requests().size();
  EXPECT_EQ(lookup(dir_.path() / "missing.jar").error().message, "PARSE_ERROR");
  // A directory exists but cannot be hashed as a file, and ends like the missing path.
  EXPECT_EQ(lookup(dir_.path()).error().message, "PARSE_ERROR");
  EXPECT_EQ(modrinth.requests().size() + mirror.requests().size(), asked);
}

TEST(ModrinthFileRecordTest, OnlyAFileThatSaysItIsNotPrimaryIsExcludedFromUpdates) {
  std::vector<ModrinthVersionPack> versions;
  ASSERT_TRUE(codec::decode_text(test::read_data_file("resource/v2-project-lithium-versions.json"), versions));
  int excluded = 0;
  for (const ModrinthVersionPack& version : versions) {
    for (const ModrinthFileInfo& file : version.files) {
      const auto record = modrinth_version_file_to_resource_file(version, file, std::string("fabric"));
      // primary is optional, and an empty optional does not equal false. A file that says nothing
      // about it therefore stays open to updates.
      EXPECT_EQ(record.update_excluded, file.primary == false) << version.id;
      EXPECT_EQ(record.resource_id, "gvQqBUqZ");
      EXPECT_EQ(record.file_id, version.id);
      EXPECT_EQ(record.sha1, file.hashes.sha1);
      excluded += record.update_excluded ? 1 : 0;
    }
  }
  // Among them versions whose only file is not primary.
  EXPECT_EQ(excluded, 15);

  ModrinthVersionPack version;
  // The two remaining states: not stated, and explicitly primary. Neither excludes the file.
  version.files = {ModrinthFileInfo{"u", "a.jar", std::nullopt, Hashes{"aa"}}, ModrinthFileInfo{"u", "b.jar", true, Hashes{"bb"}}};
  EXPECT_FALSE(modrinth_version_file_to_resource_file(version, version.files[0], std::nullopt).update_excluded);
  EXPECT_FALSE(modrinth_version_file_to_resource_file(version, version.files[1], std::nullopt).update_excluded);
}

}  // namespace
}  // namespace olvex::resource::helpers::modrinth
