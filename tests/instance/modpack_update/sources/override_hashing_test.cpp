// The override files of a modpack archive: which entries count, which folder wins, the order of
// the records and the refusals that end the whole listing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/sources/override_hashing.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update::sources {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;

// Hashes the buffer in a single update, so the expected digest does not depend on how the tested
// code splits its reads.
std::string sha1_of(std::string_view bytes) {
  utils::Sha1Stream sha1;
  sha1.update(bytes);
  return sha1.finish_hex();
}

// The two fields of a record that show which folder supplied it. Vectors of these compare element
// by element, so a wrong order fails just as a wrong entry does.
struct Listed {
  std::string path;
  std::string entry;
  friend bool operator==(const Listed&, const Listed&) = default;
};

std::vector<Listed> listed(const std::vector<StoredRemoteFile>& files) {
  std::vector<Listed> out;
  for (const StoredRemoteFile& file : files) {
    // std::get throws when a record's source is another alternative than ArchiveEntry, so such a
    // record fails the test rather than being left out of the list.
    out.push_back({file.path, std::get<StoredFileSource::ArchiveEntry>(file.source.value).entry});
  }
  return out;
}

TEST(OverrideHashingTest, LaterFoldersWinAndRecordsAreSortedByPath) {
  test::TempDir dir;
  const std::string big(200000, 'b');  // several read pieces
  const fs::path archive = test::write_zip(dir.path() / "pack.zip", {
      {"overrides/config/a.toml", "base"},
      {"client-overrides/config/a.toml", "client"},
      {"overrides/mods/zeta.jar", big},
      {"overrides/Alpha.txt", "upper first"},
      ZipItem::folder("overrides/"),
      ZipItem::folder("overrides/empty/"),
      {"overridesextra/x.txt", "a sibling folder"},
      {"overrides/olvexcfg.json", "launcher file"},
      {"overrides/My Pack.jar", "version jar"},
      {"overrides/config/olvexcfg.json", "deeper: kept"},
      ZipItem::link("elsewhere/link", "../x"),  // outside the folders: no matter
      {"manifest.json", "{}"},
  });
  // The doubled slash in "overrides//" must not stop the folder from matching, while
  // "overridesextra/x.txt" must not match it. Both folders hold config/a.toml and the later
  // argument wins. "My Pack" makes "My Pack.jar" a reserved name; that jar and olvexcfg.json are
  // dropped directly under the folder, but config/olvexcfg.json stays.
  auto files = hash_archive_overrides_blocking(archive, {"overrides//", "client-overrides"}, "My Pack", "Modrinth");
  ASSERT_TRUE(files) << files.error().message;
  const std::vector<Listed> expected = {
      {"Alpha.txt", "overrides/Alpha.txt"},
      {"config/a.toml", "client-overrides/config/a.toml"},
      {"config/olvexcfg.json", "overrides/config/olvexcfg.json"},
      {"mods/zeta.jar", "overrides/mods/zeta.jar"},
  };
  EXPECT_EQ(listed(*files), expected);
  // Index 3 is mods/zeta.jar by the order checked above; its digest and size must cover all 200000
  // bytes.
  const StoredRemoteFile& zeta = (*files)[3];
  EXPECT_EQ(zeta.key.sha1, sha1_of(big));
  EXPECT_EQ(zeta.key.size, big.size());
  EXPECT_EQ(std::get<StoredFileSource::ArchiveEntry>(zeta.source.value).archive, archive);
  // The digest has to belong to the winning entry: a record naming the client entry with the
  // digest of "base" would pass the list comparison and fail here.
  EXPECT_EQ((*files)[1].key.sha1, sha1_of("client"));
}

TEST(OverrideHashingTest, UnsafeEntriesUnderAFolderEndTheListing) {
  test::TempDir dir;
  // The refusal names the format of the pack the path comes from.
  struct Case {
    const char* name;
    const char* format;
    ZipItem item;
    std::string error;
  };
  // The path refusals quote the path below the folder ("../x.txt"), whereas the NUL refusal quotes
  // the full entry name with the NUL written as a backslash and a zero. That name is built with
  // its length, 24, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"link", "Modrinth", ZipItem::link("overrides/mods/link.jar", "../../x"), "Modpack symlinks are not supported"},
      {"device name", "CurseForge", {"overrides/config/aux.txt", "x"}, "CurseForge: unsafe relative path: config/aux.txt"},
      {"trailing dot", "Modrinth", {"overrides/config/name.", "x"}, "Modrinth: unsafe relative path: config/name."},
      {"parent", "MultiMC", {"overrides/../x.txt", "x"}, "MultiMC: unsafe relative path: ../x.txt"},
      {"nul in a name", "Modrinth", {std::string("overrides/config/a\0b.txt", 24), "x"},
       "unsafe archive entry: overrides/config/a\\0b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid entry comes before the bad one, so the error shows that no partial list is returned.
    const fs::path archive =
        test::write_zip(dir.path() / (std::string(c.name) + ".zip"), {{"overrides/ok.txt", "ok"}, c.item});
    auto files = hash_archive_overrides_blocking(archive, {"overrides"}, "My Pack", c.format);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, c.error);
  }
}

TEST(OverrideHashingTest, RunsOnTheBlockingPoolAndPassesFailuresOn) {
  test::TempDir dir;
  const fs::path archive = test::write_zip(dir.path() / "none.zip", {{"mods/a.jar", "a"}});
  auto runtime = runtime::Runtime::create().value();
  // The value() call unwraps what block_on returns; what remains is the listing's own result. An
  // archive with nothing under the folder is a success with an empty list.
  auto empty = runtime->block_on(hash_archive_overrides(archive, {"overrides"}, "X", "Modrinth")).value();
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());
  auto missing = runtime->block_on(hash_archive_overrides(dir.path() / "missing.zip", {"overrides"}, "X", "Modrinth")).value();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::sources
