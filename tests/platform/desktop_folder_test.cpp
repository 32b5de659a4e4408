// Where launch shortcuts go: $XDG_DESKTOP_DIR when it is absolute, else ~/Desktop, and nothing
// when that folder is not there (the launcher does not make one).

#include "platform/desktop_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;

MapEnvironment xdg_desktop(const std::string& value) {
  return MapEnvironment(MapEnvironment::Values{{"XDG_DESKTOP_DIR", value}});
}

TEST(DesktopFolder, TakesTheXdgFolderElseTheHomesDesktopAndOnlyWhenItExists) {
  test::TempDir dir;
  fs::create_directories(dir / "home" / "Desktop");
  fs::create_directories(dir / "Schreibtisch");
  const fs::path home = dir / "home";

  EXPECT_EQ(desktop_folder(xdg_desktop((dir / "Schreibtisch").string()), home),
            dir / "Schreibtisch");
  EXPECT_EQ(desktop_folder(MapEnvironment(), home), home / "Desktop");
  // A relative or empty value is no XDG folder.
  EXPECT_EQ(desktop_folder(xdg_desktop("Schreibtisch"), home), home / "Desktop");
  EXPECT_EQ(desktop_folder(xdg_desktop(""), home), home / "Desktop");
  // Missing folders are not made.
  EXPECT_EQ(desktop_folder(xdg_desktop((dir / "gone").string()), home), std::nullopt);
  EXPECT_EQ(desktop_folder(MapEnvironment(), dir / "nobody"), std::nullopt);
  EXPECT_EQ(desktop_folder(MapEnvironment(), std::nullopt), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace olvex::platform
