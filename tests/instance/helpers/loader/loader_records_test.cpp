// The loader-version record as the pages send and receive it, the loader group names, and the
// small operations every installer shares: adding a library, checking an installer archive.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/helpers/helpers_test_support.hpp"
#include "instance/helpers/loader/loader_common.hpp"
#include "instance/helpers/loader/loader_records.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::helpers::loader {
namespace {

using testing::TempDir;
using testing::write_zip;

TEST(ModLoaderResourceInfo, ReadsObjectOrFiveElementArrayAndWritesBranchAsNull) {
  ModLoaderResourceInfo info;
  // The keys come in a different order from the one written below, and branch is absent, which
  // reads as no value rather than an error.
  ASSERT_TRUE(codec::decode_text(R"({"stable":true,"version":"47.3.0","description":"","loaderType":"Forge"})", info));
  EXPECT_EQ(info, (ModLoaderResourceInfo{ModLoaderType::Forge, "47.3.0", "", true, std::nullopt}));
  // Output has a fixed key order, and an empty branch is written as null instead of being left
  // out.
  EXPECT_EQ(*codec::encode_compact(info),
            R"({"loaderType":"Forge","version":"47.3.0","description":"","stable":true,"branch":null})");

  ModLoaderResourceInfo positional;
  // The array form goes by position, in the same order as the keys are written: loader type,
  // version, description, stable, branch.
  ASSERT_TRUE(codec::decode_text(R"(["NeoForge","20.1.5","d",false,"1.20.1"])", positional));
  EXPECT_EQ(positional, (ModLoaderResourceInfo{ModLoaderType::NeoForge, "20.1.5", "d", false, "1.20.1"}));
}

TEST(ModLoaderResourceInfo, RefusesWhatThePagesMustNotSend) {
  // Row by row: an unknown key, a missing "stable", a repeated key, a loader type in the wrong
  // case, a string in place of a boolean, then arrays of four and six elements. Unlike the object
  // form, the array cannot drop its branch.
  const std::vector<std::string> refused = {
      R"({"loaderType":"Forge","version":"1","description":"","stable":true,"type":"x"})",
      R"({"loaderType":"Forge","version":"1","description":""})",
      R"({"loaderType":"Forge","loaderType":"Forge","version":"1","description":"","stable":true})",
      R"({"loaderType":"forge","version":"1","description":"","stable":true})",
      R"({"loaderType":"Forge","version":"1","description":"","stable":"true"})",
      R"(["Forge","1","",true])",
      R"(["Forge","1","",true,null,null])",
  };
  for (const std::string& text : refused) {
    ModLoaderResourceInfo info;
    EXPECT_FALSE(codec::decode_text(text, info)) << text;
  }
}

TEST(LoaderGroupName, IsCutAtTheLastAtSignAndSplitAtTheFirstQuestionMark) {
  EXPECT_EQ(loader_group_name(kForgeLibrariesGroup, "abc"), "forge-libraries?abc");
  struct Case {
    std::string_view full;
    bool split;
    std::string_view kind;
    std::string_view id;
  };
  // In "loader-installer?a@b@1718" only the last "@" cuts, so the id keeps "a@b"; in "x?y?z@1" the
  // first "?" splits, giving "x" and "y?z". Without an "@" nothing is cut, and without a "?" there
  // is no split at all.
  const Case cases[] = {
      {"forge-libraries?abc@17", true, "forge-libraries", "abc"},
      {"forge-libraries?abc", true, "forge-libraries", "abc"},
      {"loader-installer?a@b@1718", true, "loader-installer", "a@b"},
      {"x?y?z@1", true, "x", "y?z"},
      {"game-assets@123", false, "", ""},
  };
  for (const Case& c : cases) {
    auto split = split_loader_group_name(c.full);
    // This must stop the test on a mismatch, since the lines below read through the optional.
    ASSERT_EQ(split.has_value(), c.split) << c.full;
    if (!split) continue;
    EXPECT_EQ(split->kind, c.kind) << c.full;
    EXPECT_EQ(split->instance_id, c.id) << c.full;
  }
  // The check takes the bare kind as the split returns it, without "?" and id.
  EXPECT_TRUE(is_loader_library_group("optifine-libraries"));
  EXPECT_FALSE(is_loader_library_group("loader-installer"));
}

std::vector<std::string> names_of(const std::vector<version::LibrariesValue>& libraries) {
  std::vector<std::string> names;
  for (const auto& library : libraries) names.push_back(library.name);
  return names;
}

TEST(AddLibraryEntry, KeepsTheNewerVersionAtTheFirstPlaceAndCopiesTheTemplate) {
  std::vector<version::LibrariesValue> libraries(3);
  libraries[0].name = "a:x:1.0";
  libraries[1].name = "net.minecraft:launchwrapper:1.12";
  libraries[2].name = "b:y:2.0";

  // 1.11 is older than the 1.12 in the list, so the call changes nothing and adds no second
  // launchwrapper.
  add_library_entry(libraries, "net.minecraft:launchwrapper:1.11");
  EXPECT_EQ(names_of(libraries), (std::vector<std::string>{"a:x:1.0", "net.minecraft:launchwrapper:1.12", "b:y:2.0"}));

  version::LibrariesValue tbl;
  // The template's name must not survive: the entry takes the name passed to the call and only the
  // rest, such as downloads, from the template.
  tbl.name = "ignored:name:0";
  tbl.downloads.emplace().artifact.emplace().path = "net/minecraft/launchwrapper/1.13/launchwrapper-1.13.jar";
  add_library_entry(libraries, "net.minecraft:launchwrapper:1.13", &tbl);
  // 1.13 is newer and takes over the old entry's place at index 1 instead of moving to the end, so
  // the order of the libraries is kept.
  EXPECT_EQ(names_of(libraries), (std::vector<std::string>{"a:x:1.0", "net.minecraft:launchwrapper:1.13", "b:y:2.0"}));
  EXPECT_EQ(libraries[1].downloads->artifact->path, "net/minecraft/launchwrapper/1.13/launchwrapper-1.13.jar");

  // A key not yet in the list is appended, and without a template it has no downloads.
  add_library_entry(libraries, "optifine:OptiFine:1.20.1_HD_U_I6");
  EXPECT_EQ(libraries.back().name, "optifine:OptiFine:1.20.1_HD_U_I6");
  EXPECT_FALSE(libraries.back().downloads);
}

// The one merge ends as the entries added one at a time would: older, newer and equal versions
// of a kept key, classifiers and extensions as keys of their own, names that do not parse,
// duplicates within the added names and in the list it starts from.
TEST(AddLibraryEntries, EndsAsAddingEachNameInTurn) {
  // The list starts out untidy on purpose: a:x appears twice, of which 1.0 is kept, and "not a
  // name" is dropped from the result even though nobody added it.
  const std::vector<std::string> start = {"a:x:1.0", "net.fabricmc:intermediary:1.19", "not a name", "b:y:2.0",
                                          "a:x:0.9", "c:z:1.0:natives-linux"};
  // c:z:1.1 does not replace c:z:1.0:natives-linux because the classifier makes another key.
  // Likewise d:w:2@zip replaces d:w:1@zip in its place, ahead of the separate d:w:1. The repeated
  // e:v:1 ends up once.
  const std::vector<std::string_view> added = {"net.fabricmc:fabric-loader:0.14.21", "net.fabricmc:intermediary:1.20.1",
                                               "a:x:1.0", "b:y:1.5", "c:z:1.1", "c:z:0.1:natives-linux",
                                               "d:w:1@zip", "d:w:1", "also not", "d:w:2@zip", "e:v:1", "e:v:1"};
  std::vector<version::LibrariesValue> one_by_one(start.size());
  for (std::size_t i = 0; i < start.size(); ++i) one_by_one[i].name = start[i];
  // Copied before anything is added, so both ways begin from the same list.
  std::vector<version::LibrariesValue> at_once = one_by_one;
  for (std::string_view name : added) add_library_entry(one_by_one, name);
  add_library_entries(at_once, added);
  EXPECT_EQ(names_of(at_once), names_of(one_by_one));
  // Equality alone would also hold if both ways were wrong alike, so the expected list is spelled
  // out too.
  EXPECT_EQ(names_of(at_once),
            (std::vector<std::string>{"a:x:1.0", "net.fabricmc:intermediary:1.20.1", "b:y:2.0", "c:z:1.0:natives-linux",
                                      "net.fabricmc:fabric-loader:0.14.21", "c:z:1.1", "d:w:2@zip", "d:w:1", "e:v:1"}));
}

TEST(IsValidZipFile, TrueOnlyForAReadableArchive) {
  TempDir dir;
  write_zip(dir.path() / "ok.jar", {{"install_profile.json", "{}"}});
  EXPECT_TRUE(is_valid_zip_file(dir.path() / "ok.jar"));

  EXPECT_FALSE(is_valid_zip_file(dir.path() / "missing.jar"));
  { std::ofstream(dir.path() / "empty.jar"); }
  EXPECT_FALSE(is_valid_zip_file(dir.path() / "empty.jar"));

  // A ZIP keeps its central directory at the end, so the first half of the file still begins like
  // an archive but cannot be opened as one.
  const std::string whole = testing::read_text(dir.path() / "ok.jar");
  { std::ofstream(dir.path() / "cut.jar", std::ios::binary) << whole.substr(0, whole.size() / 2); }
  EXPECT_FALSE(is_valid_zip_file(dir.path() / "cut.jar"));
  // A path that exists but is a folder answers false as well.
  EXPECT_FALSE(is_valid_zip_file(dir.path()));
}

}  // namespace
}  // namespace olvex::instance::helpers::loader
