// The remote modpack cache: a saved record read back, every condition that makes a record stale
// as a table, names that may not become files, and a save that fails at each file step leaving
// the previous record whole.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/packs/pack_locator.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::remote {
namespace {

namespace fs = std::filesystem;

// A well-formed SHA-1 that belongs to none of the bytes written in these tests. Records naming it
// are still accepted, which shows that reading a record compares the lengths of files and does not
// hash them.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

StoredRemoteFile cached_file(const fs::path& path, std::uint64_t size) {
  StoredRemoteFile file;
  file.path = "mods/a.jar";
  file.key = {kSha1, size};
  file.source.value = StoredFileSource::Cached{path};
  return file;
}

// Creates the parent folders and replaces an existing file, so the same helper lays out a file and
// later changes its length.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The sizes must agree with the files the test lays out: 5 for the archive "12345" and 3 for the
// cached file "abc". A mismatch in either would make even the unchanged record stale.
RemoteCache archive_record(const fs::path& instance, const fs::path& cached) {
  RemoteCache cache;
  cache.platform = OriginPlatform::Modrinth;
  cache.version_id = "v1";
  cache.archive_sha1 = kSha1;
  cache.archive_size = 5;
  cache.root = instance.string();
  cache.remote.version_id = "v1";
  cache.remote.label = "1.0";
  cache.remote.game_version = "1.20.1";
  cache.remote.files = {cached_file(cached, 3)};
  return cache;
}

TEST(RemoteCacheTest, ASavedRecordIsUsedUntilSomethingItReliesOnChanges) {
  struct Case {
    const char* name;
    // One function can alter the disk, the record, the key or the platform. The loop finds out
    // which kind it was by comparing the record before and after.
    std::function<void(const fs::path& instance, RemoteCache&, CacheKey&, OriginPlatform&)> change;
    bool used;
  };
  // Each row breaks one condition. The archive grows from 5 bytes to 6, the cached file shrinks
  // from 3 to 2, and the schema is set to either side of the current 2. A key without an archive
  // does not match a record that has one. The trailing slash is a row that changes the record and
  // still expects it to be used, since the root names the same folder.
  const std::vector<Case> cases = {
      {"unchanged", [](auto&, auto&, auto&, auto&) {}, true},
      {"another platform", [](auto&, auto&, auto&, OriginPlatform& p) { p = OriginPlatform::Curseforge; }, false},
      {"schema 1", [](auto&, RemoteCache& c, auto&, auto&) { c.schema = 1; }, false},
      {"schema 3", [](auto&, RemoteCache& c, auto&, auto&) { c.schema = 3; }, false},
      {"moved instance", [](auto&, RemoteCache& c, auto&, auto&) { c.root = "/elsewhere/instance"; }, false},
      {"root with a trailing slash", [](const fs::path& i, RemoteCache& c, auto&, auto&) { c.root = i.string() + "/"; },
       true},
      {"another archive", [](auto&, auto&, CacheKey& k, auto&) { k.archive_sha1 = std::string(40, 'f'); }, false},
      {"not a SHA-1", [](auto&, auto&, CacheKey& k, auto&) { k.archive_sha1 = "abc"; }, false},
      {"archive grew", [](const fs::path& i, auto&, auto&, auto&) { write(remote_dir(i) / (kSha1 + ".zip"), "123456"); },
       false},
      {"archive deleted", [](const fs::path& i, auto&, auto&, auto&) { fs::remove(remote_dir(i) / (kSha1 + ".zip")); },
       false},
      {"no archive asked", [](auto&, auto&, CacheKey& k, auto&) { k.archive_sha1.reset(); }, false},
      {"cached file shorter", [](const fs::path& i, auto&, auto&, auto&) { write(i / "cached.bin", "ab"); }, false},
      {"cached file missing", [](const fs::path& i, auto&, auto&, auto&) { fs::remove(i / "cached.bin"); }, false},
      {"a listed file",
       [](auto&, RemoteCache& c, auto&, auto&) { c.remote.files[0].source.value = StoredFileSource::Listed{"e", true}; },
       false},
      {"a damaged file", [](const fs::path& i, auto&, auto&, auto&) { write(remote_dir(i) / "v1.remote.json", "{"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path instance = dir.path() / "instance";
    write(instance / "cached.bin", "abc");
    write(remote_dir(instance) / (kSha1 + ".zip"), "12345");
    RemoteCache cache = archive_record(instance, instance / "cached.bin");
    CacheKey key{"v1", kSha1};
    OriginPlatform platform = OriginPlatform::Modrinth;
    // Changes to the record are made before saving, to the disk and the key after.
    RemoteCache before = cache;
    c.change(instance, cache, key, platform);
    // True for the rows that edit the record itself. Those edits have to be in what is saved,
    // while the other rows save the record as built.
    const bool record_changed = !(before == cache);
    ASSERT_TRUE(save_remote_cache(instance, record_changed ? cache : before));
    // Applied a second time because the save may have undone the first: the damaged record "{" is
    // overwritten by the save and has to be written again. Repeating is harmless for the other
    // rows, as they set the same value or remove a file that is already gone.
    if (!record_changed) c.change(instance, cache, key, platform);
    const auto read = read_remote_cache(platform, instance, key);
    EXPECT_EQ(read.has_value(), c.used);
    if (c.used && read) {
      // Compares the remote part and not the whole record, because the trailing slash row reads
      // back with a different root.
      EXPECT_EQ(read->remote, before.remote);
    }
  }
}

// Passed where the record names no pack file, so being called at all fails the test.
std::shared_ptr<packs::PackLocator> no_locator(std::int64_t) {
  ADD_FAILURE() << "a record without pack files asked for a locator";
  return nullptr;
}

StoredRemoteFile pack_file(std::string path, std::int64_t version_id) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.key = {kSha1, 1};
  file.source.value = StoredFileSource::Pack{version_id};
  return file;
}

// The files name versions 7, 7 and 5, and the component pack names 7 again. The locator factory
// must therefore run twice, not four times.
TEST(RemoteCacheTest, PackFilesReadBackShareOneLocatorPerVersion) {
  test::TempDir dir;
  RemoteCache cache;
  cache.platform = OriginPlatform::Campus;
  cache.version_id = "7";
  cache.root = dir.path().string();
  cache.remote.version_id = "7";
  cache.remote.files = {pack_file("mods/a.jar", 7), pack_file("mods/b.jar", 7), pack_file("config/old.cfg", 5)};
  StoredRemoteFile entry;
  entry.path = "mods/c.jar";
  // An archive entry needs no locator. Its zip does not exist here, and the record is still
  // expected to load.
  entry.source.value = StoredFileSource::ArchiveEntry{dir.path() / "x.zip", "c.jar"};
  cache.remote.files.push_back(entry);
  cache.remote.component_pack.emplace();
  cache.remote.component_pack->files = {pack_file("patches/net.minecraft.json", 7)};
  ASSERT_TRUE(save_remote_cache(dir.path(), cache));

  std::vector<std::int64_t> made;
  // Notes every id it is asked for, so the order and number of calls can be checked. The null
  // argument is enough because the test sends no request through these locators.
  const auto loaded = load_remote_cache(OriginPlatform::Campus, dir.path(), {"7", std::nullopt}, [&](std::int64_t id) {
    made.push_back(id);
    return std::make_shared<packs::PackLocator>(nullptr, id);
  });
  ASSERT_TRUE(loaded);
  // Versions come in order of first use, 7 before 5, with no repeat for the component pack.
  EXPECT_EQ(made, (std::vector<std::int64_t>{7, 5}));
  ASSERT_EQ(loaded->locators.size(), 2U);
  for (const std::int64_t id : {7, 5}) {
    ASSERT_TRUE(loaded->locator_for(id)) << id;
    EXPECT_EQ(loaded->locator_for(id)->version_id(), id);
  }
  // A version that no file names gives an empty pointer, which callers have to expect.
  EXPECT_FALSE(loaded->locator_for(6));
  EXPECT_EQ(loaded->record, cache.remote);
}

TEST(RemoteCacheTest, AChannelRecordHasNoArchiveAndTrustsItsDisabledMarks) {
  test::TempDir dir;
  RemoteCache cache;
  cache.platform = OriginPlatform::Campus;
  cache.version_id = "123";
  cache.root = dir.path().string();
  cache.remote.version_id = "123";
  cache.remote.rules_manifest = true;
  // Saved as false and expected as true after loading: for this channel record the loader sets the
  // mark itself and does not take over the stored value.
  cache.remote.disabled_authoritative = false;
  ASSERT_TRUE(save_remote_cache(dir.path(), cache));
  EXPECT_TRUE(fs::exists(remote_dir(dir.path()) / "123.remote.json"));
  EXPECT_FALSE(fs::exists(remote_dir(dir.path()) / "123.remote.json.tmp"));
  const auto loaded = load_remote_cache(OriginPlatform::Campus, dir.path(), {"123", std::nullopt}, no_locator);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->record.disabled_authoritative);
  // The counterpart of the "no archive asked" row: a key with an archive SHA-1 does not match a
  // record that holds none.
  EXPECT_FALSE(load_remote_cache(OriginPlatform::Campus, dir.path(), {"123", kSha1}, no_locator));

  const std::string text = utils::read_file(remote_dir(dir.path()) / "123.remote.json").value();
  // The 48 characters end in the middle of the third key. They pin the key order, the two-space
  // indent and the lower-case platform name, so a change of the layout on disk shows up here.
  EXPECT_EQ(text.substr(0, 48), "{\n  \"schema\": 2,\n  \"platform\": \"campus\",\n  \"vers");
  // A missing archive is written as an explicit null and not left out.
  EXPECT_NE(text.find("\"archiveSha1\": null"), std::string::npos);
}

TEST(RemoteCacheTest, KeysThatAreNoPlainFileNameNameNoFile) {
  test::TempDir dir;
  // The keys are empty, folder references, names with either kind of separator, a drive, and a
  // device name reserved on Windows. They are refused on every platform, so the result does not
  // depend on where the test runs.
  for (const std::string key : {"", ".", "..", "a/b", "a\\b", "C:", "CON"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(remote_cache_path(dir.path(), key));
    EXPECT_FALSE(remote_record_path(dir.path(), key));
    RemoteCache cache;
    cache.version_id = key;
    cache.root = dir.path().string();
    EXPECT_FALSE(save_remote_cache(dir.path(), cache));
    EXPECT_FALSE(read_remote_cache(OriginPlatform::Modrinth, dir.path(), {key, std::nullopt}));
  }
  // The refusal comes before any folder is made: after all the failed saves not even the workspace
  // folder exists.
  EXPECT_FALSE(fs::exists(dir.path() / ".olvex-update"));
  EXPECT_EQ(remote_cache_path(dir.path(), kSha1), remote_dir(dir.path()) / (kSha1 + ".zip"));

  RemoteCache cache;
  cache.version_id = "v";
  // The byte 0xff cannot occur in valid UTF-8. The save must report such a root as an error, since
  // a record with an altered path would no longer match its instance.
  cache.root = "/home/\xff/instance";
  auto refused = save_remote_cache(dir.path(), cache);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST(RemoteCacheTest, AFailedSaveLeavesThePreviousRecordWhole) {
  test::TempDir dir;
  RemoteCache first;
  first.platform = OriginPlatform::Local;
  first.version_id = "v";
  first.root = dir.path().string();
  first.remote.label = "first";
  ASSERT_TRUE(save_remote_cache(dir.path(), first));
  RemoteCache second = first;
  second.remote.label = "second";

  // Step 0 matches no real step, as steps are numbered from 1, so this run fails nothing and only
  // counts the file steps of a save.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(save_remote_cache(dir.path(), second, counting));
  // The counting run replaced the record with "second", so "first" is put back as the starting
  // point for the loop.
  ASSERT_TRUE(save_remote_cache(dir.path(), first));
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    // A full disk and a read-only file system, each tried at every step, since a save could handle
    // one error number differently from another.
    for (const int error : {ENOSPC, EROFS}) {
      utils::StepFaultFileOps faulty(step, utils::StepFaultFileOps::Mode::Fail, error);
      // Not asserted, because a save may survive the failure of a step and still succeed. The
      // outcome only decides which record is expected.
      const bool saved = save_remote_cache(dir.path(), second, faulty).has_value();
      const auto read = read_remote_cache(OriginPlatform::Local, dir.path(), {"v", std::nullopt});
      ASSERT_TRUE(read);
      // Either record whole, never a part: only a save that reported success shows the new one.
      if (saved) {
        // The new record is in place after a successful save, so the old one is restored.
        // Otherwise a later failed save would find "second" and fail the check for "first".
        ASSERT_TRUE(save_remote_cache(dir.path(), first));
      } else {
        EXPECT_EQ(read->remote.label, "first");
      }
    }
  }
}


// Two writers of one version's record overlapping: the second runs whole while the first waits
// to rename. Neither loses its temporary file to the other, both succeed, and one complete
// record is left with no temporary file beside it.
TEST(RemoteCacheTest, OverlappingWritersOfOneRecordBothSucceed) {
  test::TempDir dir;
  RemoteCache first;
  first.platform = OriginPlatform::Campus;
  first.version_id = "123";
  first.root = dir.path().string();
  first.remote.version_id = "123";
  RemoteCache second = first;
  second.remote.label = "second";
  bool interleaved = false;
  utils::Result<void, utils::IoError> inner = utils::ok;
  // Runs the whole second save from inside the first, at the moment the first is about to rename
  // its finished temporary file. This gives the overlap in one thread, at the same point on every
  // run. Returning no error number lets each step go ahead.
  test::HookedFileOps ops([&](const test::FileStep& step) -> std::optional<int> {
    if (step.kind == test::FileStep::Kind::Rename && !interleaved) {
      interleaved = true;
      inner = save_remote_cache(dir.path(), second);
    }
    return std::nullopt;
  });
  EXPECT_TRUE(save_remote_cache(dir.path(), first, ops));
  // Without this the test could pass with no overlap at all, since `inner` starts out as a
  // success.
  ASSERT_TRUE(interleaved);
  EXPECT_TRUE(inner);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(remote_dir(dir.path()))) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"123.remote.json"});
  const auto loaded = load_remote_cache(OriginPlatform::Campus, dir.path(), {"123", std::nullopt}, no_locator);
  ASSERT_TRUE(loaded);
  // Both writers use version "123", so this holds whichever rename came last.
  EXPECT_EQ(loaded->record.version_id, "123");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::remote
