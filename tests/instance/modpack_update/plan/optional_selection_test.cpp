// Fitting a release's files to the optional-file selection, alone and read from an instance.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/optional_selection.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The kind of source matters to the fitting: an unselected download is disabled or dropped, while
// a file from the pack stays as it is.
StoredRemoteFile download(std::string path) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.source.value = StoredFileSource::Download{};
  return file;
}

// No expectation in these tests depends on the 7.
StoredRemoteFile from_pack(std::string path) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.source.value = StoredFileSource::Pack{7};
  return file;
}

TEST(OptionalSelectionTest, UnselectedModsAreInstalledDisabledAndOtherUnselectedDownloadsLeaveTheList) {
  StoredRemoteModpack remote;
  remote.files = {download("mods/a.jar"), download("resourcepacks/Look.zip"), from_pack("mods/packed.jar"),
                  download("mods/chosen.jar"), download("config/x.toml")};
  // Paths are matched without regard to case, so "MODS/A.jar" finds mods/a.jar and "look.zip"
  // finds Look.zip. The last entry matches no file and must simply have no effect.
  remote.optional = {{"a", "MODS/A.jar", "A"},
                     {"look", "resourcepacks/look.zip", "Look"},
                     {"packed", "mods/packed.jar", "Packed"},
                     {"chosen", "mods/chosen.jar", "Chosen"},
                     {"nothing", "mods/none.jar", "None"}};
  apply_optional_selection(remote, {"chosen"});
  std::vector<std::pair<std::string, bool>> files;
  for (const auto& f : remote.files) files.emplace_back(f.path, f.disabled);
  // Five files become four. mods/a.jar stays but is disabled, Look.zip goes because it lies
  // outside mods/, and packed.jar stays enabled although nobody selected it. The remaining files
  // keep their order.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, bool>>{
                       {"mods/a.jar", true}, {"mods/packed.jar", false}, {"mods/chosen.jar", false},
                       {"config/x.toml", false}}));
}

TEST(OptionalSelectionTest, AReleaseWithoutOptionalFilesIsLeftAlone) {
  StoredRemoteModpack remote;
  remote.files = {download("mods/a.jar")};
  // A full copy is compared afterwards, so a change to any compared member would show, not just
  // one to the file list.
  const StoredRemoteModpack before = remote;
  apply_optional_selection(remote, {});
  EXPECT_EQ(remote, before);
}

// The text can be given because the same helper also writes the record.
void touch(const std::filesystem::path& path, const std::string& text = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(OptionalSelectionTest, TheInstancesRecordAndDiskDecideWhatTheReleaseInstalls) {
  test::TempDir dir;
  touch(dir / ".olvex-update/optional.json",
        R"({"schema":1,"known":[{"key":"map","path":"mods/map.jar","name":"Map"},
                                {"key":"shaders","path":"shaderpacks/s.zip","name":"Shaders"}],
            "selected":["map","shaders"]})");
  touch(dir / "mods/map.jar.disabled");  // switched off by the player since
  touch(dir / "shaderpacks/s.zip");
  touch(dir / "resourcepacks/look.zip");
  BaselineFile look;
  look.path = "resourcepacks/look.zip";  // shipped as an ordinary file before this release

  StoredRemoteModpack remote;
  // config/new.toml stands first on purpose: it will be dropped, which moves each later file one
  // place forward, mods/map.jar from 1 to 0.
  remote.files = {download("config/new.toml"), download("mods/map.jar"),   download("shaderpacks/s.zip"),
                  download("resourcepacks/look.zip"), download("mods/fresh.jar"), download("config/base.toml")};
  remote.optional = {{"map", "mods/map.jar", "Map"},
                     {"shaders", "shaderpacks/s.zip", "Shaders"},
                     {"look", "resourcepacks/look.zip", "Look"},
                     {"extra", "config/new.toml", "Extra"},
                     {"fresh", "mods/fresh.jar", "Fresh"}};
  sources::RemoteLookup lookup(remote);
  // The first query has to come before the selection. A lookup that built its index afterwards
  // would be right even if the fitting did not refresh it.
  ASSERT_NE(lookup.remote_file_by_path("mods/fresh.jar"), nullptr);  // the index is built now

  // `remote` is changed in place, and the lookup is passed along so that it can be brought in line
  // with the shorter list.
  const OptionalSelection selection =
      optional_selection(remote, dir.path(), {look}, {"fresh"}, &lookup);
  // Each key has a different source: "fresh" is the caller's choice, "look" was shipped in the
  // baseline, and "shaders" is in the record. "map" is in the record too, but its file is switched
  // off on disk, and that wins.
  EXPECT_EQ(selection.selected, (std::set<std::string>{"fresh", "look", "shaders"}));
  // "look" is absent from the record but was shipped before, so it is not new. That leaves "extra"
  // and "fresh", in the release's order.
  EXPECT_EQ(selection.new_optional, (std::vector<OptionalFile>{remote.optional[3], remote.optional[4]}));

  std::vector<std::pair<std::string, bool>> files;
  for (const auto& f : remote.files) files.emplace_back(f.path, f.disabled);
  // "map" is a mod and stays in the list disabled, ready to be switched on; "extra" is an
  // unselected download outside mods/ and is gone.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, bool>>{{"mods/map.jar", true},
                                                              {"shaderpacks/s.zip", false},
                                                              {"resourcepacks/look.zip", false},
                                                              {"mods/fresh.jar", false},
                                                              {"config/base.toml", false}}));
  // The lookup answers from the fitted list, not from the places files held before.
  EXPECT_EQ(lookup.remote_file_by_path("config/new.toml"), nullptr);
  // The assertion guards the dereference on the next line. The upper-case path shows that the
  // refreshed index still ignores case.
  ASSERT_NE(lookup.remote_file_by_path("MODS/FRESH.JAR"), nullptr);
  EXPECT_EQ(lookup.remote_file_by_path("MODS/FRESH.JAR")->path, "mods/fresh.jar");
  // Comparing addresses shows that the lookup points into `remote.files` itself, so `remote` must
  // outlive it.
  EXPECT_EQ(lookup.remote_file_by_path("mods/map.jar"), &remote.files[0]);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
