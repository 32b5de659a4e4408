// Merging an archive target's listed and override files: disabled mods folded or dropped, a
// disabled copy of an enabled file dropped, override files winning, letter-case duplicates
// folded by content; the optional entries that survive; the cached record of the result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/remote/source_files.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

namespace fs = std::filesystem;

// The defaults give each file the same key ("aa", size 1), so a test in which content matters has
// to pass its own sha1. The entry text plays no part in the path or key; it marks which input a
// merged row came from, as with "listed-a" and "override-c".
StoredRemoteFile file(std::string path, std::string sha1 = "aa", std::uint64_t size = 1, std::string entry = "") {
  StoredRemoteFile out;
  out.path = std::move(path);
  out.key = {std::move(sha1), size};
  out.source.value = StoredFileSource::ArchiveEntry{"/pack.zip", std::move(entry)};
  return out;
}

// Comparison covers path, disabled state and entry but not the key, so a row shows which input won
// without restating its hash. Vectors of rows compare element by element, which makes the order of
// the merged files part of each expectation.
struct Row {
  std::string path;
  bool disabled;
  std::string entry;
  friend bool operator==(const Row&, const Row&) = default;
};

// std::get throws when the source holds another alternative, so this works on files built by
// file(), whose source is an archive entry.
std::vector<Row> rows(const StoredRemoteModpack& remote) {
  std::vector<Row> out;
  for (const StoredRemoteFile& f : remote.files) {
    out.push_back({f.path, f.disabled, std::get<StoredFileSource::ArchiveEntry>(f.source.value).entry});
  }
  return out;
}

// Builds the listing with fixed version, loader and memory values, so the tests vary just the
// listed files, the overrides and the optional entries. The id "v2" and label "2.0" are passed
// apart from the listing.
StoredRemoteModpack collect(std::vector<StoredRemoteFile> listed, std::vector<StoredRemoteFile> overrides,
                            std::vector<OptionalFile> optional = {}) {
  ArchiveListing listing;
  listing.game_version = "1.20.1";
  listing.loader = {ModLoaderType::Fabric, "0.15.3"};
  listing.files = std::move(listed);
  listing.optional = std::move(optional);
  listing.recommended_memory_mb = 4096;
  return collect_source_files({"v2", "2.0"}, std::move(listing), std::move(overrides));
}

TEST(SourceFilesTest, DisabledModsAreFoldedAndShadowedCopiesDropped) {
  // The suffix is recognised in either letter case and cut off: "MODS/B.JAR.DISABLED" becomes
  // "MODS/B.JAR" with disabled set. The shader pack and the bare "mods/.disabled", which would
  // leave no file name, give no row. The disabled c.jar yields to the enabled copy from the
  // overrides.
  const StoredRemoteModpack remote = collect(
      {file("mods/a.jar.disabled", "aa", 1, "listed-a"), file("MODS/B.JAR.DISABLED", "bb", 1, "listed-b"),
       file("shaderpacks/s.zip.disabled"), file("mods/.disabled"), file("mods/c.jar.disabled", "cc", 1, "listed-c")},
      {file("mods/c.jar", "cc", 1, "override-c")});
  // Uppercase paths come first, as in byte order, where 'M' (0x4D) sorts before 'm' (0x6D). The
  // input order was the reverse.
  const std::vector<Row> expected = {
      {"MODS/B.JAR", true, "listed-b"},
      {"mods/a.jar", true, "listed-a"},
      {"mods/c.jar", false, "override-c"},
  };
  EXPECT_EQ(rows(remote), expected);
  EXPECT_EQ(remote.version_id, "v2");
  EXPECT_EQ(remote.label, "2.0");
  EXPECT_EQ(remote.game_version, "1.20.1");
  EXPECT_EQ(remote.recommended_memory_mb, 4096u);
  EXPECT_TRUE(remote.disabled_authoritative);
  EXPECT_FALSE(remote.rules_manifest);
  EXPECT_TRUE(remote.rules.empty());
}

TEST(SourceFilesTest, OverridesWinAndLetterCaseDuplicatesFoldByContent) {
  // The two config files share an exact path, so the override replaces the listed one although the
  // hashes differ. The two jars differ in letter case but share a key, so they fold into one row
  // that keeps the override's spelling, "Mods/A.jar".
  const StoredRemoteModpack same = collect({file("config/x.toml", "11", 1, "listed"), file("mods/a.jar", "aa")},
                                           {file("config/x.toml", "22", 1, "override"), file("Mods/A.jar", "aa")});
  const std::vector<Row> expected = {
      {"Mods/A.jar", false, ""},
      {"config/x.toml", false, "override"},
  };
  EXPECT_EQ(rows(same), expected);

  // With different hashes, paths that differ just in letter case count as two files, and both
  // stay.
  const StoredRemoteModpack differ = collect({file("mods/a.jar", "aa")}, {file("Mods/A.jar", "bb")});
  EXPECT_EQ(differ.files.size(), 2u);
}

TEST(SourceFilesTest, OptionalEntriesSurviveOnlyForListedFiles) {
  // k1 matches the listed "Mods/B.jar" once its ".disabled" suffix is cut and letter case ignored,
  // yet its path stays in its own spelling, "mods/b.jar". k2 names a file that comes from the
  // overrides, so it is dropped.
  const StoredRemoteModpack remote =
      collect({file("Mods/B.jar")}, {file("mods/c.jar")},
              {{"k1", "mods/b.jar.disabled", "b.jar.disabled"}, {"k2", "mods/c.jar", "c.jar"}});
  ASSERT_EQ(remote.optional.size(), 1u);
  EXPECT_EQ(remote.optional[0].key, "k1");
  EXPECT_EQ(remote.optional[0].path, "mods/b.jar");
}

TEST(SourceFilesTest, OptionalFilePathsUnderTheRoot) {
  const fs::path root = "/games/pack";
  auto item = [](fs::path dest, std::string key, bool optional) {
    helpers::modpack::ModpackDownloadItem out;
    out.download.dest = std::move(dest);
    out.key = std::move(key);
    out.optional = optional;
    return out;
  };
  // The required item and the two outside the root are skipped; "/games/packs" begins with the
  // root's text but is a different directory, so a plain prefix comparison would wrongly take it
  // in.
  const std::vector<OptionalFile> got = optional_file_paths(
      {item("/games/pack/mods/a.jar.disabled", "modrinth:A", true), item("/games/pack/mods/b.jar", "modrinth:A", true),
       item("/games/pack/mods/req.jar", "r", false), item("/games/packs/mods/x.jar", "x", true),
       item("/elsewhere/y.jar", "y", true), item("/games/pack/Top.txt", "", true)},
      root);
  // A key identifies one entry. The second "modrinth:A" and the empty key therefore fall back to
  // "path:" plus the lowercased path, while the path and name keep their case, as in
  // "path:top.txt" for "Top.txt".
  const std::vector<OptionalFile> expected = {
      {"modrinth:A", "mods/a.jar", "a.jar"},
      {"path:mods/b.jar", "mods/b.jar", "b.jar"},
      {"path:top.txt", "Top.txt", "Top.txt"},
  };
  EXPECT_EQ(got, expected);
}

TEST(SourceFilesTest, TheCachedRecordCarriesTheArchiveOnlyWhenThereIsOne) {
  StoredRemoteModpack remote;
  remote.version_id = "v9";
  const remote::RemoteCache archive =
      remote_cache_record(OriginPlatform::Curseforge, "/i", remote, ArchiveIdentity{std::string(40, 'a'), 12});
  EXPECT_EQ(archive.schema, 2u);
  EXPECT_EQ(archive.version_id, "v9");
  EXPECT_EQ(archive.archive_sha1, std::string(40, 'a'));
  EXPECT_EQ(archive.archive_size, 12u);
  EXPECT_EQ(archive.root, "/i");
  // Without an archive identity both the hash and the size stay unset, rather than becoming an
  // empty string and zero. The component fields are unset because the remote passed in has none.
  const remote::RemoteCache channel = remote_cache_record(OriginPlatform::Campus, "/i", remote, std::nullopt);
  EXPECT_FALSE(channel.archive_sha1);
  EXPECT_FALSE(channel.archive_size);
  EXPECT_FALSE(channel.remote.components);
  EXPECT_FALSE(channel.remote.component_pack);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
