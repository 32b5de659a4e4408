// Modpack archives prepared as an update's remote modpack through the reader the launcher
// installs, against loopback fakes of the object storage: a staged CurseForge, Modrinth and
// MultiMC archive, a downloaded one (its SHA-1 checked, kept under it and not fetched again),
// the cache consulted before any archive is read, and what each kind refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/channel_download_fakes.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/remote/remote_preparation.hpp"
#include "resource/helpers/modpack/archive_update_reader.hpp"
#include "resource/helpers/platform_fakes.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/zip_builder.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_test_support.hpp"

namespace olvex::resource::helpers::modpack {
namespace {

namespace fs = std::filesystem;
using instance::InstanceOrigin;
using instance::ModLoaderType;
using instance::OriginPlatform;
using instance::modpack_update::StoredFileSource;
using instance::modpack_update::StoredRemoteFile;
using instance::modpack_update::StoredRemoteModpack;
using instance::modpack_update::remote::prepare_remote_archive;
using instance::modpack_update::remote::remote_dir;
using instance::modpack_update::sources::RemoteModpack;
using instance::modpack_update::sources::UpdateSource;
using test::http::static_file;
using resource::helpers::testing::LogLines;

// Feeds small zip packs to prepare_remote_archive and checks the record, the files on disk, the
// log lines and the requests that come out. The builders below make the packs. The fixture either
// puts a pack into the remote folder with stage() or offers it over the storage fake with serve(),
// and both return the UpdateSource that prepare() then resolves. An archive is stored under the
// SHA-1 of its bytes and a record under its version id, so many tests delete or spoil one of the
// two and prepare again to see which one answered.
const std::string kModFile = "mod bytes";

// Builds an index with one listed file whose digest and size are those of kModFile. The origin
// used by the tests is on 1.20.1, so passing another game_version, such as "1.19.2", gives a pack
// of another line.
std::string modrinth_index(const std::string& game_version = "1.20.1") {
  return R"({"formatVersion":1,"game":"minecraft","versionId":"2.0","name":"MR Pack","files":[{"path":"mods/listed.jar",)"
         R"("hashes":{"sha1":")" +
         olvex::test::sha1_hex(kModFile) + R"(","sha512":"00"},"downloads":["https://cdn.modrinth.test/listed.jar"],)"
         R"("fileSize":)" +
         std::to_string(kModFile.size()) + R"(}],"dependencies":{"minecraft":")" + game_version +
         R"(","fabric-loader":"0.15.3"}})";
}

// The files list is empty, so a pack built on this manifest gets its content from its overrides
// alone.
const std::string kCurseForge =
    R"({"minecraft":{"version":"1.20.1","modLoaders":[{"id":"fabric-0.15.3","primary":true}]},"manifestType":"minecraftModpack",)"
    R"("manifestVersion":1,"name":"CF Pack","author":"me","files":[],"overrides":"overrides"})";

// Minecraft comes before the loader here, while the prepared components are expected in uid order,
// so the order in this text matters to the MultiMC test.
const std::string kMmcPack =
    R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.fabricmc.fabric-loader","version":"0.15.3"}],"formatVersion":1})";
const std::string kPatch = R"({"uid":"net.fabricmc.fabric-loader"})";

// Both override folders hold config/a.txt with different text, so the digest of the merged file
// tells which folder won.
std::vector<test::ZipItem> modrinth_items(const std::string& game_version = "1.20.1") {
  return {{"modrinth.index.json", modrinth_index(game_version)},
          {"overrides/config/a.txt", "from overrides"},
          {"client-overrides/config/a.txt", "from client overrides"}};
}

// Everything sits under "Pack/", so the reader has to find the pack's root inside the zip and
// strip it from the paths. Tests also pick the first two items by index, which must stay
// mmc-pack.json and instance.cfg.
std::vector<test::ZipItem> multimc_items() {
  return {{"Pack/mmc-pack.json", kMmcPack},
          {"Pack/instance.cfg", "name=Pack\nMaxMemAlloc=4096\n"},
          {"Pack/patches/net.fabricmc.fabric-loader.json", kPatch},
          {"Pack/.minecraft/options.txt", "fov:90"}};
}

// The origin has the same game version and loader as the default packs, so a target passes the
// line check unless its pack was built for another version. Its "v1" differs from the "v2" that
// stage() and serve() use by default.
InstanceOrigin origin_on(OriginPlatform platform, std::string version_id = "v1") {
  InstanceOrigin origin;
  origin.platform = platform;
  origin.project_id = "p";
  origin.version_id = std::move(version_id);
  origin.game_version = "1.20.1";
  origin.loader_type = ModLoaderType::Fabric;
  return origin;
}

// The map points into remote.files, so the record must outlive it and keep its list unchanged. A
// path listed twice collapses into its last entry, so the map's size counts distinct paths.
std::map<std::string, const StoredRemoteFile*> by_path(const StoredRemoteModpack& remote) {
  std::map<std::string, const StoredRemoteFile*> out;
  for (const StoredRemoteFile& file : remote.files) out[file.path] = &file;
  return out;
}

class ArchiveUpdateReaderTest : public instance::modpack_update::testing::ChannelDownloadFakesTest {
 protected:
  // Only the instance folder is created here. The remote folder inside it is left to stage() or to
  // the preparation itself, so a downloaded archive also shows that the folder gets made.
  ArchiveUpdateReaderTest() {
    (void)LogLines::get();
    start_task_monitor(dir_.path() / "cache");
    // Routed to the fakes like the others: a test that reached a platform would fail there.
    handle().manage(tasks::net::ApiClient{client(true)});
    install_archive_reader(handle());
    fs::create_directories(instance_);
  }

  // Runs the awaitable to its end, so a test can look at files, requests and logs as soon as this
  // returns. "Kelm" is also the last part of instance_, and the two should change together.
  utils::Result<RemoteModpack, utils::OlvexError> prepare(const UpdateSource& target, const InstanceOrigin& origin) {
    return run(prepare_remote_archive(handle(), origin, instance_, "Kelm", target));
  }

  // An archive staged from the user's disk: already in the remote folder under its SHA-1.
  UpdateSource stage(const std::vector<test::ZipItem>& items, std::string version_id = "v2") {
    const fs::path built = test::write_zip(dir_.path() / "built.zip", items);
    const std::string bytes = read(built);
    // The digest is taken from the finished zip, so the file's name and its content agree until a
    // test overwrites the file.
    const std::string sha1 = olvex::test::sha1_hex(bytes);
    fs::create_directories(remote_dir(instance_));
    // The same items may already have been downloaded under this name in the same test. Without
    // overwrite_existing the copy would throw when it finds that file.
    fs::copy_file(built, archive_path(sha1), fs::copy_options::overwrite_existing);
    UpdateSource target;
    target.version_id = std::move(version_id);
    target.label = "Version 2";
    target.source = UpdateSource::Archive{"", sha1};
    return target;
  }

  // An archive served by the storage fake at "/cdn/pack.zip".
  UpdateSource serve(const std::vector<test::ZipItem>& items, std::string version_id = "v2") {
    const fs::path built = test::write_zip(dir_.path() / "served.zip", items);
    // The bytes are kept in a member so that a test can compare the stored archive with what was
    // served. A second serve() replaces both them and the route.
    served_ = read(built);
    storage.route("/cdn/pack.zip", static_file(served_));
    UpdateSource target;
    target.version_id = std::move(version_id);
    target.label = "Version 2";
    // The digest comes from the same bytes the route returns, so a download passes its check
    // unless the test changes the target afterwards.
    target.source = UpdateSource::Archive{storage_url("/cdn/pack.zip"), olvex::test::sha1_hex(served_)};
    return target;
  }

  // Binary mode keeps the bytes exact, which the digests and archive comparisons need. A file that
  // cannot be opened reads as an empty string, so a missing archive shows up as a failed
  // comparison and not as an exception.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The archive is named by content and the record by version. Two versions with equal bytes
  // therefore share one archive but have separate records.
  fs::path archive_path(const std::string& sha1) { return remote_dir(instance_) / (sha1 + ".zip"); }
  fs::path record_path(const std::string& version_id) { return remote_dir(instance_) / (version_id + ".remote.json"); }
  // Returns a reference into the target, which must outlive it. std::get throws if the source
  // holds something other than an Archive.
  static const std::string& sha1_of(const UpdateSource& target) { return std::get<UpdateSource::Archive>(target.source).sha1; }
  std::vector<std::string> storage_targets() {
    std::vector<std::string> out;
    for (const auto& request : storage.requests()) out.push_back(request.method + " " + request.target);
    return out;
  }

  // dir_ has to be declared before instance_, because members are initialized in declaration order
  // and instance_ is built from dir_.path().
  test::TempDir dir_{"olvex-archive-update"};
  fs::path instance_ = dir_.path() / "Kelm";
  std::string served_;
};

TEST_F(ArchiveUpdateReaderTest, StagedModrinthArchiveIsListedMergedAndCached) {
  const UpdateSource target = stage(modrinth_items());
  auto first = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_TRUE(first) << first.error().message;
  const StoredRemoteModpack& remote = first->record;
  EXPECT_EQ(remote.version_id, "v2");
  EXPECT_EQ(remote.label, "Version 2");
  EXPECT_EQ(remote.game_version, "1.20.1");
  EXPECT_EQ(remote.loader.type, ModLoaderType::Fabric);
  EXPECT_TRUE(first->locators.empty());
  const auto files = by_path(remote);
  // The four inputs come down to two files: the one listed in the index, and config/a.txt, which
  // both override folders supply. The index itself is not part of the result.
  ASSERT_EQ(files.size(), 2U);
  ASSERT_TRUE(files.contains("mods/listed.jar"));
  EXPECT_TRUE(std::holds_alternative<StoredFileSource::Download>(files.at("mods/listed.jar")->source.value));
  ASSERT_TRUE(files.contains("config/a.txt"));
  EXPECT_EQ(files.at("config/a.txt")->key.sha1, olvex::test::sha1_hex("from client overrides"));

  const std::string record = read(record_path("v2"));
  // These checks search the raw text, so they depend on the record's spacing after each colon as
  // well as on its key names.
  EXPECT_NE(record.find("\"archiveSha1\": \"" + sha1_of(target) + "\""), std::string::npos);
  EXPECT_NE(record.find("\"archiveSize\": " + std::to_string(fs::file_size(archive_path(sha1_of(target))))),
            std::string::npos);

  // The second preparation reads no archive: bytes of the same length that are no archive at
  // all go unnoticed while the record stands.
  const auto size = fs::file_size(archive_path(sha1_of(target)));
  // The stream is a temporary that closes at the end of this statement, so the new bytes are on
  // disk before the next preparation. The length is kept because the record stores archiveSize.
  std::ofstream(archive_path(sha1_of(target)), std::ios::binary | std::ios::trunc) << std::string(size, 'x');
  auto second = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->record, remote);
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_TRUE(community.requests().empty());

  // Without the record the changed bytes are found out.
  fs::remove(record_path("v2"));
  auto changed = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  // A staged archive that is gone gives the same error as one whose bytes have changed.
  fs::remove(archive_path(sha1_of(target)));
  auto deleted = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
}

TEST_F(ArchiveUpdateReaderTest, StagedCurseForgeArchiveWithOverridesOnly) {
  const UpdateSource target =
      stage({{"manifest.json", kCurseForge}, {"overrides/mods/local.jar", kModFile}, {"overrides/Kelm.json", "own"}});
  auto prepared = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto files = by_path(prepared->record);
  ASSERT_TRUE(files.contains("mods/local.jar"));
  EXPECT_EQ(files.at("mods/local.jar")->key.sha1, olvex::test::sha1_hex(kModFile));
  // A file taken from overrides is recorded as an entry of the archive, whereas a file listed in
  // the Modrinth index is recorded as a download.
  EXPECT_TRUE(std::holds_alternative<StoredFileSource::ArchiveEntry>(files.at("mods/local.jar")->source.value));
  EXPECT_TRUE(fs::exists(record_path("v2")));
}

TEST_F(ArchiveUpdateReaderTest, StagedMultiMcArchiveCarriesItsComponentPack) {
  const UpdateSource target = stage(multimc_items());
  auto first = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_TRUE(first) << first.error().message;
  const StoredRemoteModpack& remote = first->record;
  EXPECT_EQ(remote.game_version, "1.20.1");
  EXPECT_EQ(remote.loader, (instance::modpack_update::BaselineLoader{ModLoaderType::Fabric, "0.15.3"}));
  const auto files = by_path(remote);
  // Only the file under .minecraft counts as a game file. The patch and instance.cfg are carried
  // in component_pack instead.
  ASSERT_EQ(files.size(), 1U);
  ASSERT_TRUE(files.contains("options.txt"));
  ASSERT_TRUE(remote.component_pack);
  EXPECT_EQ(remote.component_pack->instance_cfg.at("MaxMemAlloc"), "4096");
  ASSERT_EQ(remote.component_pack->files.size(), 1U);
  // The path is relative to the pack's root, so the leading "Pack/" is gone.
  EXPECT_EQ(remote.component_pack->files[0].path, "patches/net.fabricmc.fabric-loader.json");
  EXPECT_EQ(remote.component_pack->files[0].key.sha1, olvex::test::sha1_hex(kPatch));
  ASSERT_TRUE(remote.component_pack->mmc_pack.value.is_object());
  ASSERT_TRUE(remote.components);
  std::vector<std::string> uids;
  for (const auto& component : *remote.components) uids.push_back(component.uid + "@" + component.version);
  // The uids come back sorted, the loader before Minecraft, although the pack lists them the other
  // way round.
  EXPECT_EQ(uids, (std::vector<std::string>{"net.fabricmc.fabric-loader@0.15.3", "net.minecraft@1.20.1"}));

  auto second = prepare(target, origin_on(OriginPlatform::Local));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->record, remote);
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_TRUE(community.requests().empty());
}

// "aux" is a reserved device name on Windows, with or without an extension, so config/aux.txt is
// refused although it never leaves its folder.
TEST_F(ArchiveUpdateReaderTest, AnUnsafeOverridePathIsRefusedInTheNameOfItsPacksFormat) {
  const std::string modrinth_without_files =
      R"({"formatVersion":1,"game":"minecraft","versionId":"2.0","name":"MR Pack","files":[],)"
      R"("dependencies":{"minecraft":"1.20.1","fabric-loader":"0.15.3"}})";
  struct Case {
    const char* format;
    std::vector<test::ZipItem> items;
  };
  const std::vector<Case> cases = {
      {"CurseForge", {{"manifest.json", kCurseForge}, {"overrides/config/aux.txt", "x"}}},
      {"Modrinth", {{"modrinth.index.json", modrinth_without_files}, {"overrides/config/aux.txt", "x"}}},
      {"MultiMC", {multimc_items()[0], multimc_items()[1], {"Pack/.minecraft/config/aux.txt", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case has its own version id, so no record of one format could answer for the next.
    auto refused = prepare(stage(c.items, std::string("unsafe-") + c.format), origin_on(OriginPlatform::Local));
    ASSERT_FALSE(refused);
    // The reported path is the one inside the game folder, with "overrides/" or "Pack/.minecraft/"
    // already removed, so the three messages differ only in the format's name.
    EXPECT_EQ(refused.error().message, std::string(c.format) + ": unsafe relative path: config/aux.txt");
  }
}

TEST_F(ArchiveUpdateReaderTest, DownloadedArchiveIsFetchedOnceAndKeptUnderItsSha1) {
  const UpdateSource target = serve(modrinth_items());
  // The captured log lines are shared, so they are cleared before each stretch whose lines are
  // counted.
  LogLines::get().clear();
  auto first = prepare(target, origin_on(OriginPlatform::Modrinth));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(read(archive_path(sha1_of(target))), served_);
  EXPECT_EQ(storage_targets(), std::vector<std::string>{"GET /cdn/pack.zip"});
  EXPECT_TRUE(community.requests().empty());
  EXPECT_EQ(LogLines::get().with("modpack archive ready: cached=false").size(), 1U);
  EXPECT_EQ(by_path(first->record).size(), 2U);

  // Answered from the cache: no request, no hashing, no log.
  LogLines::get().clear();
  auto second = prepare(target, origin_on(OriginPlatform::Modrinth));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->record, first->record);
  EXPECT_EQ(storage.requests().size(), 1U);
  EXPECT_TRUE(LogLines::get().with("modpack archive ready").empty());

  // The record gone, the archive kept: hashed, not fetched, and the record written again.
  fs::remove(record_path("v2"));
  auto third = prepare(target, origin_on(OriginPlatform::Modrinth));
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->record, first->record);
  // The count covers the whole test. It stays at one while either the record or a matching archive
  // is there, and becomes two only once both fail.
  EXPECT_EQ(storage.requests().size(), 1U);
  EXPECT_EQ(LogLines::get().with("modpack archive ready: cached=true").size(), 1U);
  EXPECT_TRUE(fs::exists(record_path("v2")));

  // Other bytes of the same length under the name, and no record: fetched again.
  fs::remove(record_path("v2"));
  std::ofstream(archive_path(sha1_of(target)), std::ios::binary | std::ios::trunc) << std::string(served_.size(), 'x');
  ASSERT_TRUE(prepare(target, origin_on(OriginPlatform::Modrinth)));
  EXPECT_EQ(storage.requests().size(), 2U);
  // The refetched archive replaces the spoiled one under the same name.
  EXPECT_EQ(read(archive_path(sha1_of(target))), served_);
}

TEST_F(ArchiveUpdateReaderTest, ACacheThatCannotBeWrittenIsOneWarningAndNoFailure) {
  const UpdateSource target = serve(modrinth_items());
  fs::create_directories(record_path("v2"));  // a folder where the record would be renamed to
  LogLines::get().clear();
  auto prepared = prepare(target, origin_on(OriginPlatform::Modrinth));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto warnings = LogLines::get().with("cannot write modpack remote cache: ");
  ASSERT_EQ(warnings.size(), 1U);
  // This is the Linux wording and number for renaming a file onto a directory, so the expectation
  // is tied to that platform.
  EXPECT_NE(warnings[0].find("Is a directory (os error 21)"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("WARN"), std::string::npos) << warnings[0];
  // Nothing cached, but the archive is: the next preparation hashes it and fetches nothing.
  ASSERT_TRUE(prepare(target, origin_on(OriginPlatform::Modrinth)));
  EXPECT_EQ(storage.requests().size(), 1U);
}

TEST_F(ArchiveUpdateReaderTest, DownloadedArchiveWithAnotherSha1LeavesNothing) {
  UpdateSource target = serve(modrinth_items());
  // The value has the length of a SHA-1 but is not the digest of the served bytes, so the download
  // itself succeeds and the check after it fails.
  std::get<UpdateSource::Archive>(target.source).sha1 = std::string(40, 'a');
  auto refused = prepare(target, origin_on(OriginPlatform::Modrinth));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(archive_path(std::string(40, 'a'))));
  EXPECT_FALSE(fs::exists(record_path("v2")));
  // Looking through the whole folder also catches a temporary file under a name the test does not
  // know. The iterator throws if the folder is missing, so the failed download must still have
  // created it.
  for (const auto& entry : fs::directory_iterator(remote_dir(instance_))) {
    ADD_FAILURE() << "left behind: " << entry.path().filename();
  }
}

TEST_F(ArchiveUpdateReaderTest, AMultiMcArchiveIsReadOnlyWhenStaged) {
  // The download comes first, and the same items are then staged under the same version id. The
  // missing record in between shows that the refusal left nothing the staged run could be answered
  // from.
  auto downloaded = prepare(serve(multimc_items()), origin_on(OriginPlatform::Curseforge));
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().message, "MODPACK_MANIFEST_PARSE_ERROR");
  EXPECT_FALSE(fs::exists(record_path("v2")));
  auto staged = prepare(stage(multimc_items()), origin_on(OriginPlatform::Local));
  ASSERT_TRUE(staged) << staged.error().message;
}

TEST_F(ArchiveUpdateReaderTest, ArchiveOfAnotherLineIsRefused) {
  struct Case {
    const char* what;
    std::vector<test::ZipItem> items;
  };
  for (const Case& c : std::vector<Case>{{"platform pack", modrinth_items("1.19.2")},
                                         {"MultiMC export", {{"mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.19.2"}],"formatVersion":1})"},
                                                             {"instance.cfg", ""}}}}) {
    SCOPED_TRACE(c.what);
    // The item count picks the id: the MultiMC export has two entries and gets "line-mmc", the
    // Modrinth pack has three and gets "line-mr".
    const UpdateSource target = stage(c.items, std::string("line-") + (c.items.size() == 2 ? "mmc" : "mr"));
    // The second round shows that the refusal holds when asked again, whatever the first round
    // left in the remote folder.
    for (int round = 0; round < 2; ++round) {
      auto refused = prepare(target, origin_on(OriginPlatform::Local));
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_LINE_MISMATCH") << round;
    }
  }
  // A downloaded archive of another line stays where it was put: asking again fetches nothing.
  fs::remove_all(remote_dir(instance_));  // the staged copy above has the same bytes
  const UpdateSource downloaded = serve(modrinth_items("1.19.2"), "line-downloaded");
  for (int round = 0; round < 2; ++round) {
    auto refused = prepare(downloaded, origin_on(OriginPlatform::Modrinth));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "MODPACK_UPDATE_LINE_MISMATCH") << round;
    // The bytes are the ones asked for and only the line is wrong, so the archive survives the
    // refusal, unlike one whose digest did not match.
    EXPECT_EQ(read(archive_path(sha1_of(downloaded))), served_);
  }
  EXPECT_EQ(storage_targets(), std::vector<std::string>{"GET /cdn/pack.zip"});
}

}  // namespace
}  // namespace olvex::resource::helpers::modpack
