// Preparing the remote modpack of a channel version and of a target of no kind against the
// channel fake: the cache consulted first and written after, the line and structural checks on
// fresh and cached records alike, the cache written behind, a cache that cannot be written, the pack locators of a record
// read back, and an archive source without the archive reader. Archives read through the real
// reader are tested with it, above the instance code.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/channel_fakes.hpp"
#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/remote/archive_reader.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/remote/remote_preparation.hpp"
#include "support/digest.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::remote {
namespace {

namespace fs = std::filesystem;
using sources::CampusVersion;
using sources::RemoteModpack;
using sources::UpdateSource;
using test::http::json_reply;

const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

CampusVersion channel_version(const std::string& files, const std::string& game_version = "1.20.1") {
  const std::string body = R"({"id":42,"version_number":"1.4.0","game_version":")" + game_version +
                           R"(","loader_type":"fabric","loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":)" +
                           files + "}}";
  auto read = sources::read_campus_version(body);
  EXPECT_TRUE(read) << read.error().to_string();
  return read ? std::move(read).value() : CampusVersion{};
}

std::string pack_file(const std::string& path) {
  return R"({"path":")" + path + R"(","size":3,"sha1":")" + kSha1 + R"(","source":{"kind":"pack"}})";
}

UpdateSource channel_target(CampusVersion version, std::string version_id = "42") {
  UpdateSource target;
  target.version_id = std::move(version_id);
  target.label = version.version_number;
  target.source = UpdateSource::Channel{std::move(version)};
  return target;
}

InstanceOrigin campus_origin(std::string version_id = "41", ModLoaderType loader = ModLoaderType::Fabric) {
  InstanceOrigin origin;
  origin.platform = OriginPlatform::Campus;
  origin.project_id = "kelm";
  origin.version_id = std::move(version_id);
  origin.game_version = "1.20.1";
  origin.loader_type = loader;
  return origin;
}

class RemotePreparationTest : public testing::ChannelFakesTest {
 protected:
  RemotePreparationTest() { fs::create_directories(instance_); }

  // An archive target of version "v2": staged (no address) for a local origin, else downloaded.
  static UpdateSource archive_target(OriginPlatform platform, const std::string& sha1) {
    UpdateSource target;
    target.version_id = "v2";
    target.source = UpdateSource::Archive{platform == OriginPlatform::Local ? "" : storage_url("/pack.zip"), sha1};
    return target;
  }

  utils::Result<RemoteModpack, utils::OlvexError> prepare(const UpdateSource& target,
                                                          const InstanceOrigin& origin = campus_origin()) {
    return run(prepare_remote_archive(handle(), origin, instance_, "Kelm", target));
  }
  fs::path record_path(const std::string& version_id) { return remote_dir(instance_) / (version_id + ".remote.json"); }

  test::TempDir dir_{"olvex-remote-preparation"};
  fs::path instance_ = dir_.path() / "Kelm";
};

TEST_F(RemotePreparationTest, ChannelVersionIsCachedAndServedFromTheCache) {
  const auto target = channel_target(channel_version("[" + pack_file("mods/a.jar") + "," + pack_file("mods/b.jar") + "]"));
  auto first = prepare(target);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->record.version_id, "42");
  ASSERT_EQ(first->record.files.size(), 2U);
  ASSERT_TRUE(first->locator_for(42));
  ASSERT_TRUE(fs::exists(record_path("42")));
  EXPECT_FALSE(fs::exists(record_path("42").string() + ".tmp"));
  const auto written = fs::last_write_time(record_path("42"));

  auto second = prepare(target);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->record, first->record);
  EXPECT_EQ(fs::last_write_time(record_path("42")), written);
  // The record read back reaches the pack service like the fresh one: one locator for the
  // version, asking the channel for exactly the SHA-1 its files name.
  ASSERT_EQ(second->locators.size(), 1U);
  const auto locator = second->locator_for(42);
  ASSERT_TRUE(locator);
  EXPECT_NE(locator, first->locator_for(42));
  community.route("/api/modpacks/versions/42/locate", json_reply(R"({"packs":[],"entries":{}})"));
  (void)run(packs::pack_locate_request(*locator, {kSha1}));
  const auto requests = community.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/modpacks/versions/42/locate");
  EXPECT_NE(requests[0].body.find(kSha1), std::string::npos) << requests[0].body;
  EXPECT_TRUE(storage.requests().empty());
}

// Written behind, the record is the one the inline write leaves once the write has settled, is
// read back as the cache the next time, and a cached answer leaves nothing to wait for; a
// refused manifest leaves no record either way, nor does a write offered after the wait.
TEST_F(RemotePreparationTest, CacheWrittenBehindIsTheInlineRecordOnceSettled) {
  const auto target = channel_target(channel_version("[" + pack_file("mods/a.jar") + "," + pack_file("mods/b.jar") + "]"));
  ASSERT_TRUE(prepare(target));
  const std::string inline_record = utils::read_file(record_path("42")).value();
  fs::remove_all(remote_dir(instance_));

  auto prepare_behind = [&](const UpdateSource& source, RemoteCacheWriteBehind& behind) {
    return run(prepare_remote_archive(handle(), campus_origin(), instance_, "Kelm", source, &behind));
  };
  RemoteCacheWriteBehind behind;
  auto fresh = prepare_behind(target, behind);
  ASSERT_TRUE(fresh) << fresh.error().message;
  run(behind.settled());
  ASSERT_TRUE(fs::exists(record_path("42")));
  EXPECT_EQ(utils::read_file(record_path("42")).value(), inline_record);
  // No temporary file left beside it.
  for (const auto& entry : fs::directory_iterator(remote_dir(instance_))) {
    EXPECT_EQ(entry.path().filename(), "42.remote.json");
  }

  const auto written = fs::last_write_time(record_path("42"));
  RemoteCacheWriteBehind again;
  auto cached = prepare_behind(target, again);
  ASSERT_TRUE(cached) << cached.error().message;
  EXPECT_EQ(cached->record, fresh->record);
  run(again.settled());
  EXPECT_EQ(fs::last_write_time(record_path("42")), written);

  fs::remove_all(remote_dir(instance_));
  RemoteCacheWriteBehind refused_behind;
  auto refused = prepare_behind(
      channel_target(channel_version(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"pack"}}])")), refused_behind);
  ASSERT_FALSE(refused);
  run(refused_behind.settled());
  EXPECT_FALSE(fs::exists(record_path("42")));

  // A step that goes on after its caller stopped waiting for it (a cancelled locate still running
  // on another thread) writes nothing once the caller has settled: the caller may have let go of
  // the instance by then.
  RemoteCacheWriteBehind late;
  run(late.settled());
  auto after = prepare_behind(target, late);
  ASSERT_TRUE(after) << after.error().message;
  run(late.settled());
  EXPECT_FALSE(fs::exists(record_path("42")));
}

TEST_F(RemotePreparationTest, RefusedManifestWritesNoCache) {
  auto refused = prepare(channel_target(channel_version(R"([{"path":"a","size":1,"sha1":"x","source":{"kind":"pack"}}])")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  EXPECT_FALSE(fs::exists(record_path("42")));
}

TEST_F(RemotePreparationTest, LineChecksOnFreshAndCachedRecords) {
  struct Case {
    const char* what;
    std::string game_version;
    InstanceOrigin origin;
    std::string expected;  // "ok" or the error
  };
  for (const Case& c : std::vector<Case>{
           {"same line", "1.20.1", campus_origin(), "ok"},
           {"other game version", "1.20.2", campus_origin(), "MODPACK_UPDATE_LINE_MISMATCH"},
           {"other loader", "1.20.1", campus_origin("41", ModLoaderType::Forge), "MODPACK_UPDATE_LINE_MISMATCH"},
           {"other loader before any version is taken", "1.20.1", campus_origin("", ModLoaderType::Forge), "ok"},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove_all(remote_dir(instance_));
    const auto target = channel_target(channel_version("[" + pack_file("mods/a.jar") + "]", c.game_version));
    for (int round = 0; round < 2; ++round) {
      auto prepared = prepare(target, c.origin);
      EXPECT_EQ(prepared ? std::string("ok") : prepared.error().message, c.expected) << "round " << round;
      // Written before the checks, so a refused remote is refused the same way from the cache.
      EXPECT_TRUE(fs::exists(record_path("42")));
    }
  }
}

TEST_F(RemotePreparationTest, StructuralCheckRunsOnTheCachedRecord) {
  const auto target = channel_target(channel_version("[" + pack_file("mods/a.jar") + "]"));
  ASSERT_TRUE(prepare(target));
  // A record changed on disk to reach the update workspace is refused when read back.
  std::string text = utils::read_file(record_path("42")).value();
  const std::size_t at = text.find("\"mods/a.jar\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "\".olvex-update/x\"");
  std::ofstream(record_path("42"), std::ios::binary | std::ios::trunc) << text;
  auto refused = prepare(target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
}

TEST_F(RemotePreparationTest, TargetOfNoKindIsAnsweredOnlyFromACache) {
  UpdateSource none;
  none.version_id = "42";
  auto refused = prepare(none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_REMOTE_INVALID");

  ASSERT_TRUE(prepare(channel_target(channel_version("[" + pack_file("mods/a.jar") + "]"))));
  auto cached = prepare(none);
  ASSERT_TRUE(cached) << cached.error().message;
  EXPECT_EQ(cached->record.files.size(), 1U);
}

TEST_F(RemotePreparationTest, CacheThatCannotBeWrittenDoesNotFailThePreparation) {
  fs::create_directories(record_path("42"));  // a folder where the record would be renamed to
  const auto target = channel_target(channel_version("[" + pack_file("mods/a.jar") + "]"));
  for (int round = 0; round < 2; ++round) {
    auto prepared = prepare(target);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->record.files.size(), 1U);
  }
  EXPECT_TRUE(fs::is_directory(record_path("42")));
}

TEST_F(RemotePreparationTest, RemoteFolderThatCannotBeMadeIsAFileFault) {
  std::ofstream(instance_ / ".olvex-update") << "a file where the workspace would be";
  auto failed = prepare(channel_target(channel_version("[" + pack_file("mods/a.jar") + "]")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            R"x(FILE_MISSING:{"file":".olvex-update\\remote","detail":"Not a directory (os error 20)"})x");
}

TEST_F(RemotePreparationTest, ArchiveSha1ThatNamesNoFileTouchesNothing) {
  for (const std::string& sha1 : {kSha1.substr(1), "../" + kSha1.substr(3), kSha1.substr(0, 39) + "g",
                                  kSha1.substr(0, 20) + "/" + kSha1.substr(21)}) {
    for (const OriginPlatform platform : {OriginPlatform::Local, OriginPlatform::Modrinth}) {
      SCOPED_TRACE(sha1);
      InstanceOrigin origin = campus_origin();
      origin.platform = platform;
      auto refused = prepare(archive_target(platform, sha1), origin);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
      EXPECT_TRUE(fs::is_empty(remote_dir(instance_)));
    }
  }
  EXPECT_TRUE(storage.requests().empty());
}

TEST_F(RemotePreparationTest, ArchiveWithoutTheReaderIsAClearError) {
  const std::string bytes = "archive bytes";
  const std::string sha1 = olvex::test::sha1_hex(bytes);
  fs::create_directories(remote_dir(instance_));
  std::ofstream(remote_dir(instance_) / (sha1 + ".zip"), std::ios::binary) << bytes;
  for (const OriginPlatform platform : {OriginPlatform::Local, OriginPlatform::Modrinth}) {
    InstanceOrigin origin = campus_origin();
    origin.platform = platform;
    auto refused = prepare(archive_target(platform, sha1), origin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kNoArchiveReader);
  }
  // The archive on disk already has the SHA-1: nothing is downloaded.
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_FALSE(fs::exists(record_path("v2")));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::remote
