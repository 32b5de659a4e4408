// The override entries of a previewed archive: which SHA-1 each one gets without downloading
// the archive (a matching local file, a matching base copy, a read, or the placeholder), which
// entries count at all, and the target files made from them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/preview/preview.hpp"
#include "instance/modpack_update/preview/preview_pack.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "tasks/download/zip_directory.hpp"
#include "utils/zip/crc32.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;
using tasks::download::ZipEntry;
using tasks::download::ZipListing;
using State = OverrideHashState;

// Starts from 0 and covers all bytes in one step, which gives the finished CRC-32 as a zip
// directory stores it.
std::uint32_t crc_of(const std::string& bytes) { return utils::zip::crc32_update(0, bytes.data(), bytes.size()); }

// Builds a directory entry without an archive. Name, size and CRC are filled in and the other
// members keep their defaults, so it suits only the functions that compare entries and not those
// that read them.
ZipEntry entry_for(const std::string& name, const std::string& bytes) {
  ZipEntry entry;
  entry.name = name;
  entry.size = bytes.size();
  entry.crc32 = crc_of(bytes);
  return entry;
}

class PreviewOverridesTest : public ::testing::Test {
 protected:
  void put(const std::string& relative, const std::string& bytes) const { write(root / relative, bytes); }
  // A base copy is filed under the SHA-1 of its own content, which is how the resolver finds it
  // from a baseline record.
  void keep_base_copy(const std::string& bytes) const { put(".olvex-update/base/" + key_of(bytes).sha1, bytes); }
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    // Unwraps the result of block_on alone. An error that the work itself returns is part of T and
    // reaches the test.
    return runtime->block_on(std::move(work)).value();
  }
  // A failed listing is recorded and replaced by an empty one, so the test goes on to its own
  // checks. The reads go through the given source, so a test that counts reads has to clear it
  // afterwards.
  ZipListing list(const CountingSource& source) {
    auto listing = run(tasks::download::range_zip_central_directory(source));
    EXPECT_TRUE(listing) << (listing ? "" : listing.error());
    return listing ? std::move(listing).value() : ZipListing{};
  }

  std::unique_ptr<runtime::Runtime> runtime = runtime::Runtime::create().value();
  test::TempDir home{"olvex-preview"};
  // Both paths are derived from home, which therefore has to be declared before them. The archives
  // lie beside the instance and not in it, so they are never taken for local files.
  fs::path root = home.path() / "instance";
  fs::path packs = home.path() / "packs";
};

// The placeholder stands where a SHA-1 was not read and goes into the plan hash, which the check
// at apply time computes again. Path, CRC and size must give the same digest both times, so the
// values are pinned here.
TEST(PreviewPlaceholderTest, DigestOfTheMarkerPathCrcAndSize) {
  // Values from Python's hashlib over the same bytes.
  EXPECT_EQ(preview_placeholder_digest("mods/x.jar.disabled", 0x12345678, 0x0102030405),
            "0d56cb6951587343b148959e4fecf6e8487dd1ef");
  // Same CRC and size as above, and only the .disabled ending is gone: the digest covers the path
  // as the archive spells it.
  EXPECT_EQ(preview_placeholder_digest("mods/x.jar", 0x12345678, 0x0102030405),
            "19d060e204acf44ad1b5b4ca41e87e75ae2d45c0");
  // A CRC and size of zero, as an empty file has, still give an ordinary digest that depends on
  // the path.
  EXPECT_EQ(preview_placeholder_digest("config/a.txt", 0, 0), "4bf7f3c9ae59f34455d9a45116dcb6581622f155");
}

// The size decides before the content does: a file of another length cannot be the entry, so there
// is no digest for it.
TEST_F(PreviewOverridesTest, LocalDigestOnlyForRegularFilesOfTheEntrySize) {
  const std::string bytes(200'000, 'q');
  put("mods/a.jar", bytes);
  // Shorter by a single byte, 199,999 against 200,000, so only an exact comparison of sizes turns
  // it down.
  put("mods/short.jar", bytes.substr(1));
  fs::create_directories(root / "mods/folder.jar");
  fs::create_symlink(root / "mods/a.jar", root / "mods/link.jar");
  const ZipEntry entry = entry_for("overrides/mods/a.jar", bytes);
  // The digest carries the CRC beside the SHA-1. The CRC can be held against the entry, whose
  // directory record has no SHA-1.
  const LocalEntryDigest expected{key_of(bytes).sha1, crc_of(bytes)};

  EXPECT_EQ(local_entry_digest(entry, root / "mods/a.jar"), expected);
  // Links are followed.
  EXPECT_EQ(local_entry_digest(entry, root / "mods/link.jar"), expected);
  // Another size, a folder and a missing file all give an empty result, not an error, so the
  // caller can go on to its next source.
  EXPECT_EQ(local_entry_digest(entry, root / "mods/short.jar"), std::nullopt);
  EXPECT_EQ(local_entry_digest(entry, root / "mods/folder.jar"), std::nullopt);
  EXPECT_EQ(local_entry_digest(entry, root / "mods/missing.jar"), std::nullopt);
}

// The three texts are 8 bytes each, so size alone never tells them apart and the CRC has to.
TEST_F(PreviewOverridesTest, ResolvesEachEntryFromLocalFilesBaseCopiesOrAReadOrThePlaceholder) {
  const std::string installed = "key=old\n";
  const std::string release = "key=new\n";  // the same length as the installed text
  const std::string edited = "key=mod\n";
  struct Case {
    const char* name;
    std::string path;  // as in the archive, below its override folder
    std::vector<std::pair<std::string, std::string>> local;
    // Empty when the baseline has no record of the path.
    std::optional<FileKey> baseline;
    bool base_copy = false;
    State state;
    // Empty: the placeholder of the path.
    std::string sha1;
  };
  // The rows follow the order of the decision. A local file with the entry's size and CRC settles
  // it, under either the enabled or the disabled name. Next, no baseline record or one of another
  // size leads to the placeholder. Then a matching base copy settles it. Otherwise the entry is
  // read, except where the local file is still the installed one, which gets the placeholder.
  const std::vector<Case> cases = {
      {"local file matches", "config/a.txt", {{"config/a.txt", release}}, key_of(installed), true, State::Known,
       key_of(release).sha1},
      {"disabled entry matches the enabled local file", "mods/x.jar.disabled", {{"mods/x.jar", release}},
       std::nullopt, false, State::Known, key_of(release).sha1},
      {"enabled entry matches the disabled local twin", "mods/y.jar", {{"mods/y.jar.disabled", release}},
       std::nullopt, false, State::Known, key_of(release).sha1},
      {"same size, other CRC, no baseline", "config/a.txt", {{"config/a.txt", edited}}, std::nullopt, false,
       State::Placeholder, ""},
      {"disabled entry without a match keeps its own path in the placeholder", "mods/x.jar.disabled",
       {{"mods/x.jar", edited}}, std::nullopt, false, State::Placeholder, ""},
      {"baseline of another size", "config/a.txt", {}, FileKey{key_of(installed).sha1, 99}, false,
       State::Placeholder, ""},
      {"base copy matches the entry", "config/a.txt", {{"config/a.txt", edited}}, key_of(release), true, State::Known,
       key_of(release).sha1},
      {"base copy missing, nothing local", "config/a.txt", {}, key_of(installed), false, State::Read, ""},
      {"base copy missing, local file is the installed one", "config/a.txt", {{"config/a.txt", installed}},
       key_of(installed), false, State::Placeholder, ""},
      {"base copy differs, local file edited", "config/a.txt", {{"config/a.txt", edited}}, key_of(installed), true,
       State::Read, ""},
      {"baseline SHA-1 in upper case names no base copy", "config/a.txt", {},
       FileKey{"ABCDEF0123456789ABCDEF0123456789ABCDEF01", release.size()}, true, State::Read, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one root and often the same path, so a file left from the row before could match
    // and hide a wrong result.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [path, bytes] : c.local) put(path, bytes);
    if (c.base_copy) {
      // The copy has to contain what its name says: the release where the baseline records the
      // release, the installed text otherwise.
      keep_base_copy(c.baseline && c.baseline->sha1 == key_of(release).sha1 ? release : installed);
      // The upper-case name would be a copy of the release if the name were taken as it is.
      put(".olvex-update/base/ABCDEF0123456789ABCDEF0123456789ABCDEF01", release);
    }
    // The archive side is the release text in every row; the rows differ only in what lies on disk
    // and in the baseline.
    const ZipEntry entry = entry_for("overrides/" + c.path, release);
    BaselineHashes baseline;
    // Baseline records are keyed by the enabled name. The ending .disabled has 9 characters, so
    // mods/x.jar.disabled becomes mods/x.jar.
    const std::string enabled = c.path.ends_with(".disabled") ? c.path.substr(0, c.path.size() - 9) : c.path;
    if (c.baseline) baseline[enabled] = *c.baseline;

    const auto rows = resolve_override_hashes(root, {{c.path, entry}}, baseline);
    ASSERT_EQ(rows.size(), 1u);
    // The row keeps the archive's own spelling, .disabled included, even when a file under the
    // other name supplied the SHA-1.
    EXPECT_EQ(rows[0].path, c.path);
    EXPECT_EQ(rows[0].state, c.state);
    EXPECT_EQ(rows[0].size, release.size());
    // A Read row is expected with an empty SHA-1. The resolver is given no archive to read from,
    // so filling it in is left to hash_preview_overrides.
    const std::string sha1 = c.state == State::Placeholder ? preview_placeholder_digest(c.path, entry.crc32, entry.size)
                                                           : c.sha1;
    EXPECT_EQ(rows[0].sha1, sha1);
  }
}

TEST_F(PreviewOverridesTest, OverrideMapTakesTheLaterFolderAndLeavesOutFoldersAndLauncherFiles) {
  // Both folders hold config/a.txt and the later one in the folder list wins. The folder entry
  // yields no file, and Pack.json goes because it bears the pack name passed below. The link lies
  // outside both folders, so it is passed over and not refused.
  const fs::path pack = make_pack(packs, "pack.zip",
                                  {{.name = "overrides/config/a.txt", .text = "first"},
                                   {.name = "client-overrides/config/a.txt", .text = "second"},
                                   {.name = "overrides/config/", .text = ""},
                                   {.name = "overrides/mods/m.jar", .text = "jar", .stored = true},
                                   {.name = "overrides/Pack.json", .text = "{}"},
                                   {.name = "elsewhere/l", .symlink = "../../x"}});
  CountingSource source(pack);
  const ZipListing listing = list(source);
  // One folder is given with a closing slash and one without; both forms have to work.
  auto map = preview_override_map(listing, {"overrides/", "client-overrides"}, "Pack", "Modrinth");
  ASSERT_TRUE(map) << map.error();
  std::vector<std::string> names;
  // Joins the target path with the entry it came from, so the comparison shows which folder won
  // and not merely that the path exists.
  for (const auto& [path, entry] : *map) names.push_back(path + " <- " + entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"config/a.txt <- client-overrides/config/a.txt",
                                             "mods/m.jar <- overrides/mods/m.jar"}));
}

// One bad entry fails the whole map; it is not dropped while the rest goes through. The path in
// the message is the one below the override folder, headed by the platform label given in the
// call.
TEST_F(PreviewOverridesTest, OverrideMapRefusesLinksAndUnsafePathsBelowAnOverrideFolder) {
  struct Case {
    const char* name;
    PackEntry entry;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Unix link", {.name = "overrides/mods/l.jar", .symlink = "/etc/passwd"}, "Modpack symlinks are not supported"},
      {"parent component", {.name = "overrides/../escape.txt", .text = "x"},
       "CurseForge: unsafe relative path: ../escape.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good entry comes first, so the refusal cannot be put down to an archive without usable
    // files.
    const fs::path pack = make_pack(packs, "bad.zip", {{.name = "overrides/ok.txt", .text = "fine"}, c.entry});
    CountingSource source(pack);
    auto map = preview_override_map(list(source), {"overrides"}, "Pack", "CurseForge");
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), c.error);
  }
}

// Only the entries whose SHA-1 the plan needs are read, one request run each; every target file
// names its entry and says whether its SHA-1 is exact.
TEST_F(PreviewOverridesTest, ReadsOnlyTheEntriesThePlanNeedsAndListsEveryFile) {
  const std::string installed = "key=old\n";
  const std::string release = "key=new\n";
  // Equal to the entry in size and CRC, so its SHA-1 comes from disk and the archive is not read
  // for it.
  put("config/same.txt", "unchanged\n");
  // As long as the release but with another CRC, with a baseline record of that size and no base
  // copy: the combination that makes a read necessary.
  put("config/edited.txt", "key=mod\n");
  ModpackBaseline baseline;
  baseline.files = {BaselineFile{"config/edited.txt", key_of(installed).sha1, installed.size()},
                    BaselineFile{"config/same.txt", key_of("unchanged\n").sha1, 10}};
  const fs::path pack = make_pack(packs, "pack.zip",
                                  {{.name = "modrinth.index.json", .text = "{}"},
                                   {.name = "overrides/config/same.txt", .text = "unchanged\n"},
                                   {.name = "overrides/config/edited.txt", .text = release},
                                   {.name = "overrides/mods/new.jar", .text = "new jar", .stored = true}},
                                  PackForm{"zipfile", "descriptors"});
  CountingSource source(pack);
  const ZipListing listing = list(source);
  // Drops the ranges fetched for the listing, so the counts below belong to the hashing alone.
  source.clear();
  sources::ArchiveListing downloads;
  downloads.game_version = "1.20.1";
  downloads.override_folders = {"overrides"};

  auto target = run(hash_preview_overrides(downloads, listing, source, root, "Pack", baseline, {"v2", "2.0"}));
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(source.reads_of(entry_named(listing, "overrides/config/edited.txt")), 1);
  EXPECT_EQ(source.reads_of(entry_named(listing, "overrides/config/same.txt")), 0);
  // No local file and no baseline record, so this one gets the placeholder and costs no read.
  EXPECT_EQ(source.reads_of(entry_named(listing, "overrides/mods/new.jar")), 0);
  EXPECT_EQ(target->version_id, "v2");
  // Three and not four: modrinth.index.json lies outside the override folder.
  ASSERT_EQ(target->files.size(), 3u);
  const ZipEntry& added = entry_named(listing, "overrides/mods/new.jar");
  // The flag inside Listed tells whether the SHA-1 is exact. It is true for same.txt although that
  // entry was never read, because the local file supplied the value. For new.jar it is false, and
  // the 7 is the length of its text.
  const std::vector<StoredRemoteFile> expected = {
      {"config/edited.txt", key_of(release), {StoredFileSource::Listed{"overrides/config/edited.txt", true}}, false,
       false},
      {"config/same.txt", key_of("unchanged\n"), {StoredFileSource::Listed{"overrides/config/same.txt", true}}, false,
       false},
      {"mods/new.jar", FileKey{preview_placeholder_digest("mods/new.jar", added.crc32, added.size), 7},
       {StoredFileSource::Listed{"overrides/mods/new.jar", false}}, false, false},
  };
  EXPECT_EQ(target->files, expected);
}

TEST_F(PreviewOverridesTest, AnEntryThatCannotBeReadFailsTheCallWithTheReadersText) {
  put("config/edited.txt", "key=mod\n");
  ModpackBaseline baseline;
  // Recorded with the release's size of 8 bytes, while the local file is edited and no base copy
  // exists. That forces a read; an entry settled without one would never show that it is
  // encrypted.
  baseline.files = {BaselineFile{"config/edited.txt", key_of("key=old\n").sha1, 8}};
  const fs::path pack = make_pack(packs, "locked.zip",
                                  {{.name = "overrides/config/edited.txt", .text = "key=new\n", .encrypted = true}},
                                  PackForm{"zip", "plain"});
  CountingSource source(pack);
  const ZipListing listing = list(source);
  sources::ArchiveListing downloads;
  downloads.override_folders = {"overrides"};
  auto target = run(hash_preview_overrides(downloads, listing, source, root, "Pack", baseline, {"v2", "2.0"}));
  ASSERT_FALSE(target);
  // The reader's message names the full entry path and arrives unchanged, with no partial target
  // beside it.
  EXPECT_EQ(target.error(), "overrides/config/edited.txt is encrypted");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
