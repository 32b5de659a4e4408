/*
 * Table tests of pick_platform_update, called with plain values and no fixture. The cases fix its
 * stages: files for another loader and files marked as excluded fall away, the newest of the rest
 * is chosen, and the choice is dropped when the installed file is at least as new. The helpers
 * build short file records and reduce the outcome to an id, so a table row can state what it
 * expects as one word.
 */
#include "resource/helpers/platform_update_pick.hpp"

#include <gtest/gtest.h>

namespace olvex::resource::helpers {
namespace {

using instance::ModLoaderType;
using models::OtherResourceFileInfo;

OtherResourceFileInfo file(std::string id, std::string date, std::optional<std::string> loader,
                           bool excluded = false) {
  OtherResourceFileInfo info;
  info.file_id = std::move(id);
  info.file_date = std::move(date);
  info.loader = std::move(loader);
  info.update_excluded = excluded;
  return info;
}

// The id of the file offered, or "none".
std::string offered(std::vector<OtherResourceFileInfo> files, ModLoaderType type, std::string_view installed) {
  // A picked file with an empty id gives "", which stays distinct from "none"; the row without an
  // id on its newest file relies on that.
  auto pick = pick_platform_update(std::move(files), type, installed);
  return pick ? pick->file_id : "none";
}

TEST(PlatformUpdatePickTest, OnlyFilesForTheInstancesLoaderAreOffered) {
  // Dates rise down the list, so a picker that ignored the loader would offer "quilt" for each
  // type. The padded " Forge\t" must still match.
  const std::vector<OtherResourceFileInfo> files = {
      file("fabric", "2024-01-01T00:00:00Z", "Fabric"),
      file("forge", "2024-02-01T00:00:00Z", " Forge\t"),
      file("neoforge", "2024-03-01T00:00:00Z", "NeoForge"),
      file("vanilla", "2024-04-01T00:00:00Z", "Vanilla"),
      file("quilt", "2024-05-01T00:00:00Z", "Quilt"),
  };
  struct Case {
    ModLoaderType type;
    std::string offered;
  };
  // LegacyForge shares Forge's files and Unknown takes the Vanilla one, while Quilt gets nothing
  // although a file naming it is listed.
  const Case cases[] = {
      {ModLoaderType::Fabric, "fabric"},     {ModLoaderType::Forge, "forge"},
      {ModLoaderType::LegacyForge, "forge"}, {ModLoaderType::NeoForge, "neoforge"},
      {ModLoaderType::Unknown, "vanilla"},   {ModLoaderType::Quilt, "none"},
      {ModLoaderType::LiteLoader, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(offered(files, c.type, "old"), c.offered);
  }
  // A file without a loader, or with a blank one, fits every instance, Quilt's included.
  for (auto loader : {std::optional<std::string>{}, std::optional<std::string>{""},
                      std::optional<std::string>{" \u3000"}}) {
    // The added file is the oldest of all, yet it is offered: for Quilt the others are filtered
    // out before dates count. U+3000 is the ideographic space, so blank covers more than ASCII.
    auto with_loose = files;
    with_loose.push_back(file("loose", "2023-01-01T00:00:00Z", loader));
    EXPECT_EQ(offered(with_loose, ModLoaderType::Quilt, "old"), "loose");
  }
}

TEST(PlatformUpdatePickTest, TheNewestKeptFileUnlessTheInstalledOneIsAtLeastAsNew) {
  const std::string d1 = "2024-01-01T00:00:00Z", d2 = "2024-02-01T00:00:00Z", d3 = "2024-03-01T00:00:00Z";
  struct Case {
    std::string name;
    std::vector<OtherResourceFileInfo> files;
    std::string installed;
    std::string offered;
  };
  // All rows run as Fabric, so "forge" marks a file to be dropped. In the row with b listed twice,
  // the d3 copy is such a file; c at d2 is chosen and measured against the first b at d1, so c is
  // offered. Measured against d3 it would have been "none".
  const Case cases[] = {
      {"newer file offered", {file("a", d1, "fabric"), file("b", d2, "fabric")}, "a", "b"},
      {"update-excluded newest skipped", {file("a", d1, "fabric"), file("b", d2, "fabric"), file("srv", d3, {}, true)},
       "a", "b"},
      {"later of equal dates", {file("a", d1, {}), file("b", d2, {}), file("c", d2, {})}, "a", "c"},
      {"installed is the newest", {file("a", d1, {}), file("b", d2, {})}, "b", "none"},
      // The last of the equal newest is chosen, but the installed one is as new.
      {"installed as new as the choice", {file("b", d2, {}), file("c", d2, {}), file("a", d1, {})}, "b", "none"},
      {"installed listed twice, first copy older", {file("b", d1, {}), file("c", d2, {}), file("b", d3, "forge")},
       "b", "c"},
      {"installed no longer listed: newest offered even if older", {file("a", d1, {})}, "z", "a"},
      {"no installed id", {file("b", d2, {}), file("a", d1, {})}, "", "b"},
      // An unknown installed file is not matched by a platform file without an id.
      {"no installed id, newest without id", {file("", d2, {}), file("a", d1, {})}, "", ""},
      {"nothing kept", {file("a", d1, "forge"), file("b", d2, {}, true)}, "x", "none"},
      {"no files", {}, "x", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offered(c.files, ModLoaderType::Fabric, c.installed), c.offered);
  }
}

TEST(PlatformUpdatePickTest, TheOfferedFileComesBackWhole) {
  OtherResourceFileInfo newest = file("b", "2024-02-01", "FABRIC");
  newest.download_url = "https://cdn.example/b.mrpack";
  newest.sha1 = "ABCDEF";
  newest.name = "Pack 2";
  auto pick = pick_platform_update({file("a", "2024-01-01", "fabric"), newest}, ModLoaderType::Fabric, "a");
  ASSERT_TRUE(pick);
  EXPECT_EQ(*pick, newest);
}

}  // namespace
}  // namespace olvex::resource::helpers
