// Fitting a release's files to the optional-file selection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/modpack_update/commands/optional_selection.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

// Checks how a selection changes a release's file list in place. The two builders make files that
// differ only in path and source, because the source decides whether an unselected file outside
// the mods can leave the list. The tests then compare paths and disabled flags, or the whole
// release.
StoredRemoteFile download(std::string path) {
  StoredRemoteFile file;
  file.path = std::move(path);
  file.source.value = StoredFileSource::Download{};
  return file;
}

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
  // The first two paths differ in case from the files they name and must still match; the last one
  // matches no file and has no effect.
  remote.optional = {{"a", "MODS/A.jar", "A"},
                     {"look", "resourcepacks/look.zip", "Look"},
                     {"packed", "mods/packed.jar", "Packed"},
                     {"chosen", "mods/chosen.jar", "Chosen"},
                     {"nothing", "mods/none.jar", "None"}};
  apply_optional_selection(remote, {"chosen"});
  std::vector<std::pair<std::string, bool>> files;
  for (const auto& f : remote.files) files.emplace_back(f.path, f.disabled);
  // Only the unselected resource pack is gone. The unselected a.jar stays but disabled, packed.jar
  // stays enabled because it comes from the pack, and the order is kept.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, bool>>{
                       {"mods/a.jar", true}, {"mods/packed.jar", false}, {"mods/chosen.jar", false},
                       {"config/x.toml", false}}));
}

TEST(OptionalSelectionTest, AReleaseWithoutOptionalFilesIsLeftAlone) {
  StoredRemoteModpack remote;
  remote.files = {download("mods/a.jar")};
  const StoredRemoteModpack before = remote;
  apply_optional_selection(remote, {});
  EXPECT_EQ(remote, before);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
